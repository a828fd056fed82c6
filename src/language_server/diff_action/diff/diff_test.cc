#include "language_server/diff_action/diff/diff.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/exec/exec.h"
#include "gtest/gtest.h"
#include "re2/re2.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::diff {
namespace {

TEST(DiffTest, Texts) {
  struct Case {
    std::string name, old_name, new_name, old_text, new_text, want;
  };
  const std::string hdr = "diff  \n--- \n+++ \n";
  const std::vector<Case> cases = {
      {"identical", "a", "b", "x\n", "x\n", ""},
      {"both empty", "a", "b", "", "", ""},
      {"named", "a.txt", "b.txt", "a\nb\nc\n", "a\nB\nc\n",
       "diff a.txt b.txt\n--- a.txt\n+++ b.txt\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"no final newline", "", "", "a\nb", "a\nc",
       hdr + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
             "\\ No newline at end of file\n"},
      {"only newline differs", "", "", "a\nb", "a\nb\n",
       hdr + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"empty old", "", "", "", "a\n", hdr + "@@ -0,0 +1,1 @@\n+a\n"},
      {"empty new", "", "", "a\n", "", hdr + "@@ -1,1 +0,0 @@\n-a\n"},
      {"no unique line", "", "", "x\nx\nx\n", "x\ny\nx\n",
       hdr + "@@ -1,3 +1,3 @@\n x\n-x\n+y\n x\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Diff(c.old_name, c.old_text, c.new_name, c.new_text), c.want) << c.name;
  }
}

std::string Numbers(int n, const std::vector<int>& replaced) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    const bool r = std::find(replaced.begin(), replaced.end(), i) != replaced.end();
    s += (r ? "x" : "") + std::to_string(i) + "\n";
  }
  return s;
}

std::vector<std::string> HunkHeaders(const std::string& text) {
  std::vector<std::string> out;
  re2::StringPiece in(text);
  std::string h;
  while (RE2::FindAndConsume(&in, "(?m)^(@@ [^\n]* @@)$", &h)) out.push_back(h);
  return out;
}

TEST(DiffTest, HunksMergeWhenFewerThanSixLinesApart) {
  EXPECT_EQ(HunkHeaders(Diff("", Numbers(20, {}), "", Numbers(20, {5, 16}))),
            (std::vector<std::string>{"@@ -2,7 +2,7 @@", "@@ -13,7 +13,7 @@"}));
  EXPECT_EQ(HunkHeaders(Diff("", Numbers(20, {}), "", Numbers(20, {5, 11}))),
            (std::vector<std::string>{"@@ -2,13 +2,13 @@"}));
}

TEST(TgsTest, AnchorsOnUniqueCommonLines) {
  std::string t1, t2;
  // "b" and "d" are unique in both; "a" repeats; "c" and "d" cross, so only one of them anchors.
  auto x = Lines("a\nb\nc\nd\na\n", t1);
  auto y = Lines("a\nd\nb\nc\na", t2);
  EXPECT_EQ(y.back(), "a\n\\ No newline at end of file\n");
  EXPECT_EQ(Tgs(x, y), (std::vector<Pair>{{0, 0}, {1, 2}, {2, 3}, {5, 5}}));
}

// GNU diff agrees with the anchored diff whenever the common subsequence is unique: lines are
// distinct and the edits bring in new lines. Its headers differ and it writes a count of one
// as "-l" instead of "-l,1", so only normalised hunks are compared. Changes exactly six equal
// lines apart are one hunk there and two touching hunks here; such cases are left out.
std::string GnuHunks(const std::string& dir, const std::string& a, const std::string& b) {
  const std::string pa = dir + "/old", pb = dir + "/new";
  std::ofstream(pa, std::ios::binary) << a;
  std::ofstream(pb, std::ios::binary) << b;
  exec::Cmd cmd = exec::Command("sh", {"-c", "diff -u \"$0\" \"$1\"; test $? -le 1", pa, pb});
  Result<std::string> out = cmd.Output();
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().Message());
  if (!out.ok()) return "";
  std::string s = *out;
  for (int i = 0; i < 2; ++i) s.erase(0, s.find('\n') + 1);
  RE2::GlobalReplace(&s, R"((?m)^@@ -(\d+) )", "@@ -\\1,1 ");
  RE2::GlobalReplace(&s, R"((?m)^(@@ -\d+,\d+) \+(\d+) @@)", "\\1 +\\2,1 @@");
  return s;
}

bool HasTouchingHunks(const std::string& text) {
  int64_t prev_end = -1, start = 0, count = 0;
  re2::StringPiece in(text);
  while (RE2::FindAndConsume(&in, R"((?m)^@@ -(\d+),(\d+) )", &start, &count)) {
    if (start == prev_end) return true;
    prev_end = start + count;
  }
  return false;
}

TEST(DiffTest, AgreesWithGnuDiffOnUniqueLines) {
  testutil::TempDir tmp("diff_test");
  const std::string& dir = tmp.path();
  std::mt19937 rng(7);
  int fresh = 0, compared = 0;
  for (int iter = 0; iter < 60; ++iter) {
    const int n = 5 + static_cast<int>(rng() % 40);
    std::vector<std::string> old_lines, new_lines;
    for (int i = 0; i < n; ++i) old_lines.push_back("line " + std::to_string(i));
    for (const std::string& l : old_lines) {
      switch (rng() % 10) {
        case 0:  // replace
          new_lines.push_back("new " + std::to_string(fresh++));
          break;
        case 1:  // delete
          break;
        case 2:  // insert before
          new_lines.push_back("new " + std::to_string(fresh++));
          new_lines.push_back(l);
          break;
        default:
          new_lines.push_back(l);
      }
    }
    std::string a, b;
    for (const auto& l : old_lines) a += l + "\n";
    for (const auto& l : new_lines) b += l + "\n";
    if (iter % 3 == 0 && !b.empty()) b.pop_back();  // no final newline on one side
    if (a == b) continue;
    const std::string ours = Diff("", a, "", b);
    if (HasTouchingHunks(ours)) continue;
    ++compared;
    EXPECT_EQ(ours.substr(ours.find("@@")), GnuHunks(dir, a, b)) << a << "----\n" << b;
  }
  EXPECT_GE(compared, 20);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace hov::diff
