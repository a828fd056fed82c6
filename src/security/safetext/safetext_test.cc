#include "security/safetext/safetext.h"

#include <map>
#include <string>
#include <vector>

#include "base/errors/panic.h"
#include "gtest/gtest.h"

namespace hov::safetext {
namespace {

constexpr Dialect kBash = Dialect::kBash;

// One string argument through a runtime format.
Result<std::string> Fill(std::string_view format, const std::string& arg) {
  return SprintfLang(format, kBash, arg);
}

TEST(SprintfLangTest, AcceptsArgumentsThatKeepTheStructure) {
  struct Case {
    const char* format;
    const char* arg;
  } cases[] = {
      {"echo \"%s\"", "a b; c"},
      {"echo \"%s\"", "{a,b}"},
      {"ls -%s", "-la"},
      {"ls '%s'", "a*?!"},
      {"cat > \"%s\"", "out file.txt"},
      {"# note: %s\nls", "any text; rm -rf /"},
      {"exec \"%s\" \"$@\"\n", "/opt/hov/bin/hov"},
      {"function %s { echo; }", "myfn"},
      {"x=%s", "value"},
      {"ls \"%s\"", "a[1]"},  // no globbing inside double quotes
      {"ls %s", "\\[ab]"},
  };
  for (const auto& c : cases) {
    auto got = Fill(c.format, c.arg);
    ASSERT_TRUE(got.ok()) << c.format << " / " << c.arg << ": " << got.error().Message();
    EXPECT_EQ(got.value(), SprintfRuntime(c.format, std::string(c.arg)));
  }
}

TEST(SprintfLangTest, DetectsInjection) {
  struct Case {
    const char* format;
    const char* arg;
  } cases[] = {
      {"echo \"%s\"", "x\"; rm -rf / #"},
      {"echo %s", "a b"},
      {"echo %s", "a;b"},
      {"echo %s", "$(id)"},
      {"echo \"%s\"", "$(id)"},
      {"echo \"%s\"", "`id`"},
      {"echo \"%s\"", "${x}"},
      {"ls %s", "-rf"},
      {"ls %s", "*"},
      {"ls %s", "a?"},
      {"ls %s", "[ab]"},  // a bracket glob expands to every matching file name
      {"ls %s", "!x"},
      {"ls %s", "{a,b}"},
      {"ls %s", "a\\"},
      {"ls \"%s\"", "a\\"},
      {"ls %s", "a #b"},
      {"cat > %s", "a > b"},
      {"ls '%s'", "x' y '"},
      {"ls '%s'", "-rf"},
      {"function %s { echo; }", "f { id; }; function g"},
      // Single quotes are plain characters here, so bash runs the substitution.
      {"echo \"${X:-'%s'}\"", "$(touch pwned)"},
      {"cat <<EOF\n${X:+'%s'}\nEOF\n", "`touch pwned`"},
      {"echo $(( '%s' ))", "$(touch pwned)"},
  };
  for (const auto& c : cases) {
    auto got = Fill(c.format, c.arg);
    if (got.ok()) {
      ADD_FAILURE() << c.format << " / " << c.arg << " gave " << got.value();
      continue;
    }
    EXPECT_TRUE(Is(got.error(), ErrShellInjectionDetected)) << got.error().Message();
  }
}

TEST(SprintfLangTest, InvalidTemplate) {
  auto got = Fill("echo \"%s", "x");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(Is(got.error(), ErrInvalidShellTemplate));
  EXPECT_FALSE(Is(got.error(), ErrShellInjectionDetected));
  EXPECT_EQ(got.error().Message().rfind("Invalid Shell Template: template.sh:1:", 0), 0u)
      << got.error().Message();
  EXPECT_NE(As<shell::syntax::ParseError>(got.error()), nullptr);
}

TEST(SprintfLangTest, PrecisionAndNonStrings) {
  auto cut = Fill("echo \"%.3s\"", "abcdef");
  ASSERT_TRUE(cut.ok()) << cut.error().Message();
  EXPECT_EQ(cut.value(), "echo \"abc\"");
  auto mixed = SprintfLang("head -n %d \"%s\" %t", kBash, 10, std::string("f"), true);
  ASSERT_TRUE(mixed.ok()) << mixed.error().Message();
  EXPECT_EQ(mixed.value(), "head -n 10 \"f\" true");
  // The marker itself in the template lets any text stand there.
  auto marker = Fill("echo REPLACEABLE %s", "x");
  ASSERT_TRUE(marker.ok());
  EXPECT_EQ(marker.value(), "echo REPLACEABLE x");
  EXPECT_THROW((void)SprintfLang("ls", Dialect::kAuto), Panic);
}

TEST(DeepCopyMutateStringsTest, CopiesTextsAndLeavesOthers) {
  std::string s = "abc";
  const char* c = "lit";
  std::vector<std::string> list = {"x", "y"};
  int n = 7;
  const FmtArg args[] = {strfmt::MakeArg(s), strfmt::MakeArg(c), strfmt::MakeArg(list),
                         strfmt::MakeArg(n)};
  auto m =
      DeepCopyMutateStrings(args, [](std::string_view v) { return "<" + std::string(v) + ">"; });
  EXPECT_EQ(SprintfV("%s %s %v %d", m.args), "<abc> <lit> [<x> <y>] 7");
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(list[0], "x");
}

TEST(LeadingDashTest, Table) {
  struct Case {
    const char* word;
    bool decided, dash;
  } cases[] = {
      {"-x", true, true},      {"\\-x", true, true},     {"x-", true, false},
      {"''-x", true, true},    {"\"\"'-'", true, true},  {"$'\\x2d'", true, true},
      {"$x-", true, true},     {"\"$x\"", false, false}, {"{a,-b}", true, true},
      {"{a,b}-", true, false},
  };
  for (const auto& c : cases) {
    auto f = shell::syntax::Parse(std::string("cmd ") + c.word);
    ASSERT_TRUE(f.ok()) << c.word;
    SplitBracesInPlace(*f.value());
    auto& call = static_cast<shell::syntax::CallExpr&>(*f.value()->stmts[0]->cmd);
    std::vector<const shell::syntax::Node*> parts;
    for (auto& p : call.args[1]->parts) parts.push_back(p.get());
    auto [decided, dash] = LeadingDash(parts, false);
    EXPECT_EQ(decided, c.decided) << c.word;
    EXPECT_EQ(dash, c.dash) << c.word;
  }
}

TEST(VerifyStringsTest, Table) {
  EXPECT_TRUE(VerifyStrings("a.b", "a.b", true));
  EXPECT_FALSE(VerifyStrings("a.b", "axb", true));
  EXPECT_TRUE(VerifyStrings("pre-REPLACEABLE-post", "pre-x\ny-post", true));
  EXPECT_FALSE(VerifyStrings("pre-REPLACEABLE", "pro-x", true));
  EXPECT_FALSE(VerifyStrings("REPLACEABLE", "a*", true));
  EXPECT_TRUE(VerifyStrings("REPLACEABLE", "a\\*", true));
  EXPECT_TRUE(VerifyStrings("REPLACEABLE", "a*", false));
  EXPECT_FALSE(VerifyStrings("REPLACEABLE", "a\\", true));
}

}  // namespace
}  // namespace hov::safetext
