#include "noctra/utils/sed/compile.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "re2/re2.h"

namespace hov::sed {
namespace {

Result<CommandList> CompileBasic(const std::string& script, bool basic = true) {
  const ScriptSource src{false, script};
  return CompileWithOptions({&src, 1}, basic);
}

std::string CompileError(const std::string& script, bool basic = true) {
  Result<CommandList> r = CompileBasic(script, basic);
  return r.ok() ? "<ok>" : r.error().Message();
}

TEST(CompileTest, ErrorMessages) {
  struct Case {
    std::string script;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"1", "1: command expected"},
      {"1k", "1: invalid command code k"},
      {"1,2q", "1: command q expects up to 1 address(es), found 2"},
      {"1:a", "1: command : expects up to 0 address(es), found 1"},
      {"1#x", "1: command # expects up to 0 address(es), found 1"},
      {"1!", "1: command expected after !"},
      {"1!k", "1: invalid command code k"},
      {"1,xp", "expected address"},
      {"1,", "expected address"},
      {"/abc p", "1: unterminated regular expression"},
      {"/a[b/p", "1: unterminated regular expression"},
      {":", "1: empty label"},
      {":a\n:a", "2: duplicate label 'a'"},
      {"bnowhere", "undefined label 'nowhere'"},
      {"1{bx\n}", "undefined label 'x'"},
      {"r", "1: filename expected"},
      {"w  ", "1: filename expected"},
      {"{p}", "1: unexpected EOF (pending }'s)"},
      {"1{\np\n", "2: unexpected EOF (pending }'s)"},
      {"s", "1: substitute pattern cannot be delimited by newline or backslash"},
      {"s\\a\\b\\", "1: substitute pattern cannot be delimited by newline or backslash"},
      {"s/abc", "1: unterminated substitute pattern: unterminated delimited string"},
      {"s/[/x/", "1: unterminated substitute pattern: unbalanced brackets"},
      {"s/a/b/2g", "1: more than one number or 'g' in substitute flags"},
      {"s/a/b/gg", "1: more than one number or 'g' in substitute flags"},
      {"s/a/b/w", "1: no wfile specified"},
      {"s/a/b/x", "1: bad flag in substitute command: 'x'"},
      {"1{s/a/b/}", "1: bad flag in substitute command: '}'"},
      {"y", "1: transform pattern cannot be delimited by newline or backslash"},
      {"y/abc", "1: unterminated transform source string: unterminated delimited string"},
      {"y/abc/xyz", "1: unterminated transform target string: unterminated delimited string"},
      {"y/abc/xy/", "1: transform strings are not the same length"},
      // Back-references inside an expression are not part of the dialect.
      {"s/\\(a\\)\\1/x/", "1: RE error: invalid escape sequence: \\1"},
      {"p\n/a\\(/p", "2: RE error: ..."},
  };
  for (const Case& c : cases) {
    const std::string got = CompileError(c.script);
    // A trailing "..." pins only the prefix: the rest is the expression engine's own wording.
    if (c.want.ends_with("...")) {
      EXPECT_THAT(got, testing::StartsWith(c.want.substr(0, c.want.size() - 3))) << c.script;
    } else {
      EXPECT_EQ(got, c.want) << c.script;
    }
  }
}

TEST(CompileTest, ValidScripts) {
  for (const char* script : {"1{p;};p", "1{2{p;};}", ":a;s/x/y/;ta", "b;p", "t;p", "p x",
                             "/x/I,+3p", "\\,a,p", "$!N", "1!!p", "y/ab/cd/p", "}",
                             "s/a/b/w /dev/null", "1 , 3 p", "# only a comment\n\n;;"}) {
    EXPECT_EQ(CompileError(script), "<ok>") << script;
  }
}

TEST(CompileTest, CommandsAndArguments) {
  // «1r foo;p» reads a file named «foo;p»; the blank after `a` belongs to the text.
  auto r = CompileBasic("1r foo;p\n1a hello\n1a\\\n  second\\\nthird\n:a;s/x/y/;ta\nb;p");
  ASSERT_TRUE(r.ok()) << r.error().Message();
  const CommandList& c = *r;
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[0]->Code, 'r');
  EXPECT_EQ(c[0]->Text, "foo;p");
  EXPECT_EQ(c[1]->Text, " hello\n");
  EXPECT_EQ(c[2]->Text, "  second\nthird\n");
  EXPECT_EQ(c[3]->Code, ':');
  EXPECT_EQ(c[3]->Text, "a");
  EXPECT_EQ(c[4]->Code, 's');
  EXPECT_EQ(c[5]->Code, 't');
  EXPECT_EQ(c[5]->Text, "a");
  EXPECT_EQ(c[6]->Code, 'b');
  EXPECT_EQ(c[6]->Text, "");
  EXPECT_EQ(c[7]->Code, 'p');

  // Groups chain through Next; a '}' hands the rest of its line back to the enclosing list.
  auto g = CompileBasic("1{2{p;};=;};p");
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(g->size(), 2u);
  const Command* outer = (*g)[0].get();
  ASSERT_NE(outer->sub_cmds, nullptr);
  EXPECT_EQ(outer->sub_cmds->Code, '{');
  ASSERT_NE(outer->sub_cmds->Next, nullptr);
  EXPECT_EQ(outer->sub_cmds->Next->Code, '=');
  EXPECT_EQ(outer->sub_cmds->sub_cmds->Code, 'p');
  EXPECT_EQ((*g)[1]->Code, 'p');

  auto a = CompileBasic("/x/I,+3!p");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ((*a)[0]->A1->Type, AddressRegex);
  EXPECT_TRUE(re2::RE2::PartialMatch("aXb", *(*a)[0]->A1->Re));
  EXPECT_EQ((*a)[0]->A2->Type, AddressRelative);
  EXPECT_EQ((*a)[0]->A2->Line, 3u);
  EXPECT_TRUE((*a)[0]->Nonsel);
  auto big = CompileBasic("99999999999999999999999p");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ((*big)[0]->A1->Line, UINT64_MAX);
}

TEST(CompileTest, Substitutions) {
  struct Case {
    std::string script;
    int n;
    bool p;
    std::string repl;
    bool literal;
  };
  const std::vector<Case> cases = {
      {"s/a/b", 1, false, "b", true},
      {"s/a/b/gp", 0, true, "b", true},
      {"s/a/b/0", 0, false, "b", true},
      {"s/a/b/ 3 p", 3, true, "b", true},
      {"s/x/\\U&/", 1, false, "U&", false},
      {"s/x/\\&/", 1, false, "\\&", false},
      {"s/x/a\\/b\\n\\x41\\xZ\\2/", 1, false, "a/b\nA\\xZ\\2", false},
      {"s/a.b/c/", 1, false, "c", false},
      {"s/a/b/I", 1, false, "b", false},
  };
  for (const Case& c : cases) {
    auto r = CompileBasic(c.script);
    ASSERT_TRUE(r.ok()) << c.script << ": " << r.error().Message();
    const Subst& s = *(*r)[0]->Sub;
    EXPECT_EQ(s.N, c.n) << c.script;
    EXPECT_EQ(s.P, c.p) << c.script;
    EXPECT_EQ(s.New, c.repl) << c.script;
    EXPECT_EQ(s.is_literal, c.literal) << c.script;
  }
  // A replacement ending in a backslash continues on the next line; flags end at ';'.
  auto multi = CompileBasic("s/a/x\\\ny/g;p");
  ASSERT_TRUE(multi.ok()) << multi.error().Message();
  ASSERT_EQ(multi->size(), 2u);
  EXPECT_EQ((*multi)[0]->Sub->New, "x\ny");
  EXPECT_EQ((*multi)[0]->Sub->N, 0);
  EXPECT_EQ((*multi)[1]->Code, 'p');
  auto wf = CompileBasic("s/a/b/w out.txt ;p");
  ASSERT_TRUE(wf.ok());
  EXPECT_EQ((*wf)[0]->Sub->Wfile, "out.txt");
  EXPECT_EQ((*wf)[1]->Code, 'p');
}

TEST(CompileTest, BasicSyntaxConversion) {
  struct Case {
    std::string script;
    std::string matches;
    std::string no_match;
  };
  const std::vector<Case> cases = {
      {"s/\\(ab\\)\\+/X/", "abab", "a+b"},
      {"s/a+b/X/", "a+b", "aab"},
      {"s/a{2}/X/", "a{2}", "aa"},
      {"s/a\\{2\\}/X/", "aa", "a{2}"},
      {"s|x\\|y|z|", "x|y", "y"},
      {"s/x\\|y/z/", "y", "w"},
      {"s/[/]/x/", "/", "x"},
      {"s/a\\/b/c/", "a/b", "ab"},
      {"s/[[:digit:]]\\]/c/", "5]", "5"},
  };
  for (const Case& c : cases) {
    auto r = CompileBasic(c.script);
    ASSERT_TRUE(r.ok()) << c.script << ": " << r.error().Message();
    const re2::RE2& re = *(*r)[0]->Sub->Re;
    EXPECT_TRUE(re2::RE2::PartialMatch(c.matches, re)) << c.script << " on " << c.matches;
    EXPECT_FALSE(re2::RE2::PartialMatch(c.no_match, re)) << c.script << " on " << c.no_match;
  }
  // Without basic syntax the expression goes to the engine unchanged.
  auto ere = CompileBasic("s/a+b/X/", false);
  ASSERT_TRUE(ere.ok());
  EXPECT_TRUE(re2::RE2::PartialMatch("aab", *(*ere)[0]->Sub->Re));
}

TEST(CompileTest, Translation) {
  auto ascii = CompileBasic("y/abc/xyz/");
  ASSERT_TRUE(ascii.ok());
  EXPECT_TRUE((*ascii)[0]->Tr->ASCIIOnly);
  EXPECT_EQ((*ascii)[0]->Tr->ByteMap['b'], 'y');
  EXPECT_EQ((*ascii)[0]->Tr->ByteMap['q'], 'q');
  auto uni = CompileBasic("y/é\\n/e_/");
  ASSERT_TRUE(uni.ok());
  EXPECT_FALSE((*uni)[0]->Tr->ASCIIOnly);
  EXPECT_EQ((*uni)[0]->Tr->Mapping.at(U'é'), U'e');
  EXPECT_EQ((*uni)[0]->Tr->Mapping.at(U'\n'), U'_');
  // A repeated source character takes its last target.
  auto rep = CompileBasic("y/aa/xy/");
  ASSERT_TRUE(rep.ok());
  EXPECT_EQ((*rep)[0]->Tr->ByteMap['a'], 'y');
}

TEST(CompileTest, ExpressionMemoryIsBounded) {
  // A counted repeat of a large class: about 480,000 instructions (over 8 MB) unbounded.
  std::string script;
  for (int i = 0; i < 300; ++i) script += "s/\\pL{400}N//\n";
  EXPECT_THAT(CompileError(script, false), testing::HasSubstr("1: RE error: pattern too large"));
  // Each expression fits alone (about 0.8 MB), but not 50 of them in one script, also when
  // they come as separate expressions compiled one by one.
  std::vector<ScriptSource> sources(50, ScriptSource{false, "s/\\pL{40}N//"});
  RegexMemoryBudget budget;
  Error err;
  for (const ScriptSource& src : sources) {
    Result<CommandList> r = CompileWithOptions({&src, 1}, false, &budget);
    if (!r.ok()) {
      err = r.error();
      break;
    }
  }
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), testing::HasSubstr("expressions need more than 33554432 bytes"));
  EXPECT_EQ(CompileError("s/\\pL{40}N//", false), "<ok>");
}

TEST(CompileTest, ScriptLinesAndSources) {
  // Line numbers run on across the sources of one compilation.
  const ScriptSource two[] = {{false, "p\np"}, {false, "p\n1k"}};
  auto r = CompileWithOptions(two, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "4: invalid command code k");

  // A line of 65,535 bytes and its newline is read whole; a longer one is refused, never cut.
  std::string fits = "s/a/" + std::string(65535 - 6, 'b') + "/g\np";
  ASSERT_EQ(fits.find('\n'), 65535u);
  auto ok = CompileBasic(fits);
  ASSERT_TRUE(ok.ok()) << ok.error().Message();
  EXPECT_EQ(ok->size(), 2u);
  EXPECT_EQ(CompileError("p\n" + std::string(65536, 'p')), "2: script line too long");

  // Carriage returns before newlines are dropped from script lines.
  auto crlf = CompileBasic("1a\\\r\nhello\r\n");
  ASSERT_TRUE(crlf.ok());
  EXPECT_EQ((*crlf)[0]->Text, "hello\n");

  const ScriptSource missing{true, "/nonexistent/script.sed"};
  auto f = CompileWithOptions({&missing, 1}, true);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().Message(), "cannot open script file: /nonexistent/script.sed");

  EXPECT_EQ(CompileError(std::string(300, '{')), "1: groups nested too deeply");
}

}  // namespace
}  // namespace hov::sed
