#include "base/text/dmp/dmp.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/exec/exec.h"
#include "base/utf8/utf8.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "base/json/parse.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::dmp {
namespace {

using Json = nlohmann::json;

// Runs each job through Debian's python3-diff-match-patch. A job is {"diff": [a, b], "t": s}
// (diff_main without the line speed-up, then the semantic cleanup; both results returned) or
// {"<cleanup>": ops} for merge, semantic and lossless.
constexpr const char* kOracle = R"(
import json, sys
try:
    from diff_match_patch import diff_match_patch
except ImportError:
    sys.exit(3)
d = diff_match_patch()
out = []
for job in json.load(open(sys.argv[1], encoding="utf-8")):
    if "diff" in job:
        d.Diff_Timeout = job["t"]
        raw = d.diff_main(job["diff"][0], job["diff"][1], False)
        sem = list(raw)
        d.diff_cleanupSemantic(sem)
        out.append([raw, sem])
    else:
        (kind, ops), = job.items()
        ops = [tuple(o) for o in ops]
        getattr(d, "diff_cleanup" + kind)(ops)
        out.append(ops)
json.dump(out, open(sys.argv[2], "w", encoding="utf-8"))
)";

class Oracle {
 public:
  // Empty when the reference module is missing.
  static std::optional<Json> Run(const Json& jobs) {
    testutil::TempDir dir("dmp_test");
    const std::string in = dir.Write("in.json", jobs.dump()), out = dir.Join("out.json");
    exec::Cmd cmd = exec::Command("/usr/bin/python3", {"-c", kOracle, in, out});
    if (!cmd.Output().ok()) return std::nullopt;
    std::ifstream f(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Result<Json> parsed = hov::json::Parse<Json>(text);
    if (!parsed.ok()) {
      ADD_FAILURE() << "oracle output: " << parsed.error().Message();
      return std::nullopt;
    }
    return *std::move(parsed);
  }
};

Json ToJson(const Diffs& diffs) {
  Json j = Json::array();
  for (const Diff& d : diffs) j.push_back({static_cast<int>(d.op), d.Utf8()});
  return j;
}

bool HaveOracle() {
  return access("/usr/bin/python3", X_OK) == 0 &&
         exec::Command("/usr/bin/python3", {"-c", "import diff_match_patch"}).Output().ok();
}

std::string RandomText(std::mt19937& rng, std::string_view alphabet, int max_len) {
  std::string s;
  const int n = std::uniform_int_distribution<int>(0, max_len)(rng);
  for (int i = 0; i < n; ++i) {
    s += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
  }
  return s;
}

// ~n lines of generated code-like text; `edits` lines changed, inserted or removed.
std::pair<std::string, std::string> LongPair(int n, int edits, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) {
    lines.push_back("  value_" + std::to_string(rng() % 97) + " = compute(" + std::to_string(i) +
                    ", \"" + RandomText(rng, "abcdefgh ", 12) + "\");");
  }
  std::vector<std::string> edited = lines;
  for (int e = 0; e < edits; ++e) {
    const size_t at = rng() % edited.size();
    switch (e % 3) {
      case 0:
        edited[at] += " // changed";
        break;
      case 1:
        edited.insert(edited.begin() + at, "  extra_line();");
        break;
      default:
        edited.erase(edited.begin() + at);
        break;
    }
  }
  std::string a, b;
  for (const auto& l : lines) a += l + "\n";
  for (const auto& l : edited) b += l + "\n";
  return {a, b};
}

std::vector<std::pair<std::string, std::string>> DiffCases() {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"abc", ""},
      {"", "abc"},
      {"same", "same"},
      {"The quick brown fox jumps over the lazy dog.", "The quick red fox leaps over the dog!"},
      {"Apples are a fruit.", "Bananas are also fruit."},
      {"1ayb2", "abxab"},
      {"abcy", "xaxcxabc"},
      {"The cat.", "The big cat.\n\nThe end."},
      {"x = 1;\ny = 2;\nz = 3;\n", "x = 1;\ny = 20;\nw = 5;\nz = 3;\n"},
      {"func(a, b) {\n  return a + b;\n}\n", "func(a, b, c) {\n  return a * b - c;\n}\n"},
      {"naïve café ünïcödé", "naive cafe unicode ünï"},
      {"我喜欢吃苹果和香蕉", "我不喜欢吃香蕉和苹果"},
      {"a😀b😃c😄d", "a😃b😀c d😄"},
      {"Ωmega αlpha βeta", "Ωmega γamma βeta δelta"},
      {"line\r\nnext\r\n\r\nlast", "line\r\nnew\r\n\r\nlast\r\n"},
  };
  // Repeated lines, where many alignments are equally short.
  std::string rep, rep2;
  for (int i = 0; i < 40; ++i) rep += "same line\n";
  rep2 = rep;
  rep2.insert(rep2.size() / 2, "other\n");
  rep2.insert(10, "same line\n");
  cases.emplace_back(rep, rep2);
  // Long runs of one character, where a plain substring search turns quadratic.
  cases.emplace_back(std::string(3000, 'a') + "b", "c" + std::string(6000, 'a') + "d");
  cases.emplace_back("b" + std::string(3000, 'a'), "c" + std::string(6000, 'a') + "d");
  cases.emplace_back(std::string(3000, 'a') + "b", "c" + std::string(6000, 'a') + "bd");
  cases.push_back(LongPair(120, 5, 1));
  cases.push_back(LongPair(400, 12, 2));
  std::mt19937 rng(42);
  for (int i = 0; i < 150; ++i) {
    cases.emplace_back(RandomText(rng, "ab c.\n(", 14), RandomText(rng, "ab c.\n(", 14));
  }
  for (int i = 0; i < 30; ++i) {
    cases.emplace_back(RandomText(rng, "abcdefghij ", 80), RandomText(rng, "abcdefghij ", 80));
  }
  return cases;
}

// Our differ and cleanups give exactly the reference implementation's operations, with the
// half-match speed-up (timeout 1 s) and without it (no timeout), and the cleanups agree on
// operation lists that diff_main would never produce.
TEST(DmpTest, MatchesReferenceImplementation) {
  if (!HaveOracle()) {
    GTEST_SKIP() << "/usr/bin/python3 with the diff_match_patch module (Debian package "
                    "python3-diff-match-patch) is not available";
  }
  const auto cases = DiffCases();
  Json jobs = Json::array();
  for (double t : {1.0, 0.0}) {
    for (const auto& [a, b] : cases) jobs.push_back({{"diff", {a, b}}, {"t", t}});
  }
  std::mt19937 rng(7);
  std::vector<Diffs> op_lists;
  for (int i = 0; i < 200; ++i) {
    Diffs ops;
    const int n = std::uniform_int_distribution<int>(1, 7)(rng);
    for (int k = 0; k < n; ++k) {
      std::string text = RandomText(rng, "ab .\n", 5);
      if (text.empty()) text = "a";
      ops.push_back({static_cast<Operation>(static_cast<int>(rng() % 3) - 1), Decode(text)});
    }
    op_lists.push_back(ops);
  }
  const char* kinds[] = {"Merge", "Semantic", "SemanticLossless"};
  for (const Diffs& ops : op_lists) {
    for (const char* kind : kinds) jobs.push_back({{kind, ToJson(ops)}});
  }

  std::optional<Json> want = Oracle::Run(jobs);
  ASSERT_TRUE(want.has_value()) << "the reference run failed";
  ASSERT_EQ(want->size(), jobs.size());

  size_t j = 0;
  for (double t : {1.0, 0.0}) {
    for (const auto& [a, b] : cases) {
      const Json& w = (*want)[j++];
      Diffs got = DiffMain(a, b, Options{t > 0 ? absl::Seconds(1) : absl::ZeroDuration()});
      ASSERT_EQ(ToJson(got), w[0]) << "diff of " << Json(a) << " / " << Json(b) << " t=" << t;
      DiffCleanupSemantic(got);
      ASSERT_EQ(ToJson(got), w[1]) << "semantic cleanup of " << Json(a) << " / " << Json(b);
    }
  }
  for (const Diffs& ops : op_lists) {
    for (const char* kind : kinds) {
      Diffs got = ops;
      if (std::string_view(kind) == "Merge") {
        DiffCleanupMerge(got);
      } else if (std::string_view(kind) == "Semantic") {
        DiffCleanupSemantic(got);
      } else {
        DiffCleanupSemanticLossless(got);
      }
      ASSERT_EQ(ToJson(got), (*want)[j++]) << kind << " of " << ToJson(ops);
    }
  }
}

// Whatever the input, the operations rebuild both texts byte for byte and never split a
// character: invalid UTF-8 is carried through unchanged, valid characters stay whole.
TEST(DmpTest, OperationsRebuildBothTextsIncludingInvalidUtf8) {
  std::mt19937 rng(3);
  const std::string alphabet = std::string("ab\n") + "\xC3\xA9" + "\xE2\x82\xAC" +
                               "\xF0\x9F\x98\x80" + "\xFF\x80\xC3";  // é € 😀 and stray bytes
  for (int i = 0; i < 300; ++i) {
    const std::string a = RandomText(rng, alphabet, 20), b = RandomText(rng, alphabet, 20);
    ASSERT_EQ(Encode(Decode(a)), a);
    Diffs d = DiffMain(a, b);
    DiffCleanupSemantic(d);
    EXPECT_EQ(Encode(DiffText1(d)), a);
    EXPECT_EQ(Encode(DiffText2(d)), b);
    for (const Diff& op : d) {
      // Each operation is valid exactly where the input bytes it covers were.
      EXPECT_EQ(Decode(op.Utf8()), op.text);
    }
  }
  // A multi-byte character that differs only in its last byte is replaced whole.
  Diffs d = DiffMain("x\xC3\xA9y", "x\xC3\xA8y");
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[1].Utf8(), "\xC3\xA9");
  EXPECT_EQ(d[2].Utf8(), "\xC3\xA8");
  // Stray bytes are kept, not replaced by U+FFFD.
  d = DiffMain("a\xFF", "a\xFE");
  EXPECT_EQ(Encode(DiffText1(d)), "a\xFF");
  EXPECT_EQ(Encode(DiffText2(d)), "a\xFE");
}

// Out of time the differ still returns a diff that rebuilds both texts.
TEST(DmpTest, ExpiredDeadlineStillGivesACorrectDiff) {
  const auto [a, b] = LongPair(300, 30, 9);
  const Diffs d = DiffMain(a, b, Options{absl::Nanoseconds(1)});
  EXPECT_EQ(Encode(DiffText1(d)), a);
  EXPECT_EQ(Encode(DiffText2(d)), b);
  // No timeout at all: a full diff, also correct, and never worse than the rushed one.
  const Diffs full = DiffMain(a, b, Options{absl::ZeroDuration()});
  EXPECT_EQ(Encode(DiffText1(full)), a);
  EXPECT_EQ(Encode(DiffText2(full)), b);
  auto edited = [](const Diffs& ds) {
    size_t n = 0;
    for (const Diff& x : ds) n += x.op == Operation::kEqual ? 0 : x.text.size();
    return n;
  };
  EXPECT_LE(edited(full), edited(d));
}

}  // namespace
}  // namespace hov::dmp
