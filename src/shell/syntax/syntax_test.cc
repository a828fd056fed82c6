#include "shell/syntax/syntax.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/exec/exec.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::shell::syntax {
namespace {

std::unique_ptr<File> MustParse(std::string_view src, bool comments = false) {
  ParseOptions o;
  o.keep_comments = comments;
  auto r = Parse(src, o);
  EXPECT_TRUE(r.ok()) << src << ": " << (r.ok() ? "" : r.error().Message());
  if (!r.ok()) return std::make_unique<File>();
  return std::move(r).value();
}

// A compact outline of the tree: node kinds in walk order, words as their source text.
std::string Outline(std::string_view src) {
  auto f = MustParse(src);
  std::string out;
  Walk(*f, [&](const Node& n) {
    if (n.kind == NodeKind::kFile) return true;
    if (!out.empty()) out += " ";
    out += KindName(n.kind);
    if (n.kind == NodeKind::kWord || n.kind == NodeKind::kLit) {
      out += "<" + std::string(src.substr(n.pos, n.end - n.pos)) + ">";
      return false;
    }
    return true;
  });
  return out;
}

TEST(ParseTest, TreeShapes) {
  struct Case {
    const char* src;
    const char* outline;
  } cases[] = {
      {"ls -la", "Stmt CallExpr Word<ls> Word<-la>"},
      {"a && b || c",
       "Stmt BinaryCmd Stmt BinaryCmd Stmt CallExpr Word<a> Stmt CallExpr Word<b> Stmt "
       "CallExpr Word<c>"},
      {"a | b |& c",
       "Stmt BinaryCmd Stmt BinaryCmd Stmt CallExpr Word<a> Stmt CallExpr Word<b> Stmt "
       "CallExpr Word<c>"},
      {"FOO=1 BAR+=x make", "Stmt CallExpr Assign Lit<FOO> Word<1> Assign Lit<BAR> Word<x> "
                            "Word<make>"},
      {"make 2>&1 >out", "Stmt CallExpr Word<make> Redirect Lit<2> Word<1> Redirect Word<out>"},
      {"(cd x; ls) > f", "Stmt Subshell Stmt CallExpr Word<cd> Word<x> Stmt CallExpr Word<ls> "
                         "Redirect Word<f>"},
      {"{ a; b; }", "Stmt Block Stmt CallExpr Word<a> Stmt CallExpr Word<b>"},
      {"if a; then b; elif c; then d; else e; fi",
       "Stmt IfClause Stmt CallExpr Word<a> Stmt CallExpr Word<b> IfClause Stmt CallExpr "
       "Word<c> Stmt CallExpr Word<d> IfClause Stmt CallExpr Word<e>"},
      {"for f in *.txt; do wc $f; done",
       "Stmt ForClause WordIter Lit<f> Word<*.txt> Stmt CallExpr Word<wc> Word<$f>"},
      {"for ((i=0;i<3;i++)); do :; done",
       "Stmt ForClause CStyleLoop Word<i=0> Word<i<3> Word<i++> Stmt CallExpr Word<:>"},
      {"case $x in a|b) y;; *) z;& esac",
       "Stmt CaseClause Word<$x> CaseItem Word<a> Word<b> Stmt CallExpr Word<y> CaseItem "
       "Word<*> Stmt CallExpr Word<z>"},
      {"f() { echo hi; }", "Stmt FuncDecl Lit<f> Stmt Block Stmt CallExpr Word<echo> Word<hi>"},
      {"declare -i n=1 x", "Stmt DeclClause Assign Word<-i> Assign Lit<n> Word<1> Assign Lit<x>"},
      {"a[1]=x b=(1 [2]=y)",
       "Stmt CallExpr Assign Lit<a> Word<1> Word<x> Assign Lit<b> ArrayExpr ArrayElem Word<1> "
       "ArrayElem Word<2> Word<y>"},
      {"[[ -v x && $a -eq 1 ]]",
       "Stmt TestClause BinaryTest UnaryTest Word<x> BinaryTest Word<$a> Word<1>"},
      {"((x++))", "Stmt ArithmCmd Word<x++>"},
      {"let x=1", "Stmt LetClause Word<x=1>"},
      {"time ls", "Stmt TimeClause Stmt CallExpr Word<ls>"},
      {"while read l; do :; done < f",
       "Stmt WhileClause Stmt CallExpr Word<read> Word<l> Stmt CallExpr Word<:> Redirect "
       "Word<f>"},
      {"echo a # note", "Stmt CallExpr Word<echo> Word<a>"},
      {"! a &", "Stmt CallExpr Word<a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outline(c.src), c.outline) << c.src;
}

// Word parts, by kind, for one word.
std::string Parts(std::string_view word_src) {
  auto f = MustParse(std::string("x ") + std::string(word_src));
  if (f->stmts.empty()) return "";
  auto& call = static_cast<CallExpr&>(*f->stmts[0]->cmd);
  if (call.args.size() != 2) return "words:" + std::to_string(call.args.size());
  std::string out;
  for (auto& p : call.args[1]->parts) {
    if (!out.empty()) out += " ";
    out += KindName(p->kind);
  }
  return out;
}

TEST(ParseTest, WordParts) {
  struct Case {
    const char* word;
    const char* parts;
  } cases[] = {
      {"a\\ b", "Lit"},
      {"'x'\"y\"z", "SglQuoted DblQuoted Lit"},
      {"$'a\\'b'", "SglQuoted"},
      {"$\"t\"", "DblQuoted"},
      {"$HOME/bin", "ParamExp Lit"},
      {"${x:-a b}", "ParamExp"},
      {"${a[$i]}${!p*}${x@Q}${x:1:2}${x//a/b}", "ParamExp ParamExp ParamExp ParamExp ParamExp"},
      {"$(a; b)", "CmdSubst"},
      {"`a \\`b\\``", "CmdSubst"},
      {"$((1 + (2*3)))", "ArithmExp"},
      {"$( (a) )", "CmdSubst"},
      {"<(ls)", "ProcSubst"},
      {"@(a|b)", "ExtGlob"},
      {"a$", "Lit"},
      {"\"a $b $(c)\"", "DblQuoted"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parts(c.word), c.parts) << c.word;
}

TEST(ParseTest, ParamExpFields) {
  auto f = MustParse("e ${!x} ${!pre@} ${a[i]} ${x:1:2} ${x@P} ${#x}");
  auto& call = static_cast<CallExpr&>(*f->stmts[0]->cmd);
  auto pe = [&](int i) -> ParamExp& { return static_cast<ParamExp&>(*call.args[i]->parts[0]); };
  EXPECT_TRUE(pe(1).excl);
  EXPECT_EQ(pe(1).names, 0);
  EXPECT_EQ(pe(2).names, '@');
  EXPECT_EQ(pe(2).param, "pre");
  ASSERT_NE(pe(3).index, nullptr);
  EXPECT_TRUE(pe(4).slice);
  EXPECT_EQ(pe(5).op, "@");
  EXPECT_TRUE(pe(6).length);
  EXPECT_EQ(Print(*call.args[5]), "${x@P}");
}

TEST(ParseTest, HeredocBodiesAndOffsets) {
  std::string src = "cat <<EOF; cat <<-'E2'\nhi $USER $(id)\nEOF\n\tliteral $x\n\tE2\necho done\n";
  auto f = MustParse(src);
  ASSERT_EQ(f->stmts.size(), 3u);
  auto& r1 = *f->stmts[0]->redirs[0];
  auto& r2 = *f->stmts[1]->redirs[0];
  ASSERT_NE(r1.hdoc, nullptr);
  ASSERT_NE(r2.hdoc, nullptr);
  std::string kinds;
  for (auto& p : r1.hdoc->parts) kinds += std::string(KindName(p->kind)) + " ";
  EXPECT_EQ(kinds, "Lit ParamExp Lit CmdSubst Lit ");
  ASSERT_EQ(r2.hdoc->parts.size(), 1u);
  EXPECT_EQ(static_cast<Lit&>(*r2.hdoc->parts[0]).value, "\tliteral $x\n");
  EXPECT_EQ(Print(r2), "<<-'E2'");
  // Offsets point back into the source.
  auto& echo = static_cast<CallExpr&>(*f->stmts[2]->cmd);
  EXPECT_EQ(src.substr(echo.args[1]->pos, echo.args[1]->end - echo.args[1]->pos), "done");
  EXPECT_EQ(src.substr(r1.hdoc->pos, r1.hdoc->end - r1.hdoc->pos), "hi $USER $(id)\n");
}

TEST(ParseTest, ErrorsCarryPosition) {
  auto r = Parse("echo ok\nif true; then", {.name = "t.sh"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message().rfind("t.sh:2:", 0), 0u) << r.error().Message();
  EXPECT_NE(As<ParseError>(r.error()), nullptr);
}

TEST(ParseTest, KeepsComments) {
  auto f = MustParse("# head\nls # tail\n# end", true);
  ASSERT_EQ(f->stmts.size(), 1u);
  ASSERT_EQ(f->stmts[0]->comments.size(), 1u);
  EXPECT_EQ(f->stmts[0]->comments[0]->text, " head");
  ASSERT_EQ(f->last.size(), 2u);
  EXPECT_EQ(f->last[1]->text, " end");
}

TEST(PrintTest, SingleLine) {
  struct Case {
    const char* src;
    const char* printed;
  } cases[] = {
      {"a &&\n  b", "a && b"},
      {"a & b\nc", "a & b; c"},
      {"if x\nthen y\nfi", "if x; then y; fi"},
      {"for i in 1 2\ndo\n echo $i\ndone", "for i in 1 2; do echo $i; done"},
      {"echo $(date\nls) > f 2>&1", "echo $(date; ls) >f 2>&1"},
      {"case x in a) b;; esac", "case x in a) b ;; esac"},
      {"f() { a; }", "f() { a; }"},
  };
  for (const auto& c : cases) EXPECT_EQ(Print(*MustParse(c.src)), c.printed) << c.src;
}

TEST(SplitBracesTest, FindsListsAndSequences) {
  struct Case {
    const char* word;
    bool changed;
    const char* printed;
    const char* kinds;
  } cases[] = {
      {"{a,b}", true, "{a,b}", "BraceExp"},
      {"x{1..3}y", true, "x{1..3}y", "Lit BraceExp Lit"},
      {"a{b}c", false, "a{b}c", "Lit"},
      {"{a,\"b c\"}", true, "{a,\"b c\"}", "BraceExp"},
      {"\\{a,b}", false, "\\{a,b}", "Lit"},
      {"{x{a,b}", true, "{x{a,b}", "Lit BraceExp"},
      {"{a..}", false, "{a..}", "Lit"},
      {"\"{a,b}\"", false, "\"{a,b}\"", "DblQuoted"},
  };
  for (const auto& c : cases) {
    auto f = MustParse(std::string("x ") + c.word);
    auto& w = *static_cast<CallExpr&>(*f->stmts[0]->cmd).args[1];
    EXPECT_EQ(SplitBraces(w), c.changed) << c.word;
    EXPECT_EQ(Print(w), c.printed) << c.word;
    std::string kinds;
    for (auto& p : w.parts) kinds += std::string(kinds.empty() ? "" : " ") + KindName(p->kind);
    EXPECT_EQ(kinds, c.kinds) << c.word;
  }
}

// Arbitrary input must end in a tree or an error, never a crash or a hang; a tree must print
// and walk.
TEST(ParseTest, ArbitraryInputTerminates) {
  static constexpr char kAlphabet[] = "ab01 \t\n;&|<>()[]{}$`'\"\\#=!*?@:-+,.%/^~";
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int i = 0; i < 20000; i++) {
    std::string s;
    int len = static_cast<int>(next() % 24);
    for (int k = 0; k < len; k++) s.push_back(kAlphabet[next() % (sizeof(kAlphabet) - 1)]);
    auto r = Parse(s);
    if (!r.ok()) continue;
    (void)Print(*r.value());
    Walk(*r.value(), [&](Node& n) {
      EXPECT_LE(n.pos, n.end) << s << " " << KindName(n.kind);
      if (n.kind == NodeKind::kWord) SplitBraces(static_cast<Word&>(n));
      return true;
    });
  }
}

// Parse success must agree with `bash -n` on every script.
TEST(OracleTest, AgreesWithBashSyntaxCheck) {
  const char* scripts[] = {
      "ls -la",
      "a && b || c; d &",
      "echo \"unterminated",
      "echo 'unterminated",
      "if true; then echo; fi",
      "if true; then fi",
      "if true; echo; fi",
      "while :; do :; done",
      "while :; do done",
      "for x in a b; do echo $x; done",
      "for ((i=0;i<3;i++)); do echo $i; done",
      "case $1 in a) echo a;; b|c) echo bc;; *) ;; esac",
      "case x in",
      "f() { echo; }",
      "function g { echo; }",
      "{ echo; }",
      "{ echo }",
      "(a; b)",
      "(a",
      "a)",
      "echo $(ls",
      "echo $(ls)",
      "echo $( (a) )",
      "echo $((1+2))",
      "echo ${x:-$(date)}",
      "echo ${x",
      "cat <<EOF\nbody $x\nEOF\n",
      "cat <<'E'\n$(x\nE\n",
      "a |",
      "| a",
      "a && && b",
      "a ;; b",
      "echo `date`",
      "echo <(ls) >(cat)",
      "[[ -f x && $a == b* ]]",
      "[[ $a =~ ^(x|y)$ ]]",
      "[[ ]]",
      "x=(1 2 [5]=3)",
      "declare -a arr=(1 2)",
      "export A=1 B",
      "time ls | wc",
      "! true",
      "coproc cat",
      "echo a >",
      "echo a > > b",
      "then",
      "fi",
      "echo then fi done",
      "echo {a,b} a{b}c",
      "a=1 b=2",
      "echo $'a\\'b'",
      "echo \"$(echo \"nested\")\"",
      "ls 2>/dev/null >&2 &>f &>>g <<<word",
      "for f; do :; done",
      "select x in a b; do break; done",
      "until false; do :; done",
      "echo # comment ; )",
      "a &;",
      "a && \\\n b",
      "((1 +",
      "if true; then echo; else fi",
      "case x in (a) echo;; esac",
      "case x in esac",
      "echo $(case x in a) echo;; esac)",
      "echo ${x/a/b} ${x##*/} ${#x} ${!p@}",
      "a=$(b) c",
      "for i in; do :; done",
      "echo a | | b",
      "{ }",
      "()",
      "function f() { :; }",
      "echo $[1+2]",
      "cat <<-EOF\n\tx\n\tEOF\necho",
      "cat <<EOF; echo\nbody\nEOF",
      "echo $(( (1+2) * 3 ))",
      "echo \"a\\\"b\"",
      "x+=(a) y[1]+=b",
      "while true; do break; done &",
      "if true; then :; elif false; then :; fi",
      "echo }",
      "echo {",
      "done",
      "echo a >&2 2>&- <&0",
      "[[ -n $x ]] && [[ a < b ]]",
      "local -r a=1; readonly b",
      "echo `echo \\`date\\``",
      "echo $(cat <<EOF\nx)\nEOF\n)",
      "echo \"$(cat <<'E'\n\"\nE\n)\"",
      "a=1 >f",
      ">f",
      "echo a;;",
  };
  testutil::TempDir dir("hov_syntax_oracle");
  for (const char* s : scripts) {
    std::string path = dir.Join("s.sh");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << s;
    }
    exec::Cmd cmd = exec::Command("bash", {"-n", path});
    auto res = cmd.CombinedOutput();
    bool bash_ok = res.ok();
    bool ours_ok = Parse(s).ok();
    EXPECT_EQ(ours_ok, bash_ok) << "script: " << s;
  }
}

}  // namespace
}  // namespace hov::shell::syntax
