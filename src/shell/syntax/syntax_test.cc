#include "shell/syntax/syntax.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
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

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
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

  struct Case {
    std::string src;
    const char* message;
  } cases[] = {
      // Attempts read again another way ("$((" that is not arithmetic) leave no error behind.
      {"echo $((a) ) $((b) )\nif", "2:3: syntax error near unexpected token \"EOF\""},
      {"((a) )\n(( (b) ) ) fi", "2:12: syntax error near unexpected token \"fi\""},
      // In backquotes the place is in the text as written, escapes included.
      {"echo `a \\$b (`", "1:13: syntax error near unexpected token \"(\""},
      {"[[ -f ]]", "1:7: unexpected argument \"]]\" to conditional unary operator"},
      {"for 1 in a; do :; done", "1:5: syntax error: bad for loop variable \"1\""},
      {"echo " + Repeat("$(", kMaxNestingDepth + 1),
       "1:2006: syntax error: constructs nested more than 1000 deep"},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.src);
    ASSERT_FALSE(got.ok()) << c.src;
    EXPECT_EQ(got.error().Message(), c.message) << c.src;
  }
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
      // A statement that ends in '&' needs no ';' before a closing keyword.
      {"{ a & }", "{ a & }"},
      {"if a & then b & elif c & then d & else e & fi",
       "if a & then b & elif c & then d & else e & fi"},
      {"while a & do b & done", "while a & do b & done"},
      {"for i in 1; do b & done", "for i in 1; do b & done"},
      {"!; ! a", "!; ! a"},
      {"for i in 1; { b; }", "for i in 1; do { b; }; done"},
      {"! a | b && c || d", "! a | b && c || d"},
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

// Braces are paired in one pass (a '{' does not scan the rest of the word) and nested lists
// deeper than the nesting cap stay text inside the list around them.
TEST(SplitBracesTest, LongAndDeepWords) {
  struct Case {
    std::string word;
    bool changed;
  } cases[] = {
      {Repeat("{", 200000), false},
      {Repeat("{a,", 100000) + Repeat("}", 100000), true},
      {Repeat("{{a..b}", 50000), true},
  };
  for (const auto& c : cases) {
    auto f = MustParse("x " + c.word);
    auto& w = *static_cast<CallExpr&>(*f->stmts[0]->cmd).args[1];
    EXPECT_EQ(SplitBraces(w), c.changed);
    EXPECT_EQ(Print(w), c.word);
  }
}

// The source text of every command and process substitution the walk reaches.
std::string Substitutions(std::string_view src) {
  auto f = MustParse(src);
  std::string out;
  Walk(*f, [&](const Node& n) {
    if (n.kind == NodeKind::kCmdSubst || n.kind == NodeKind::kProcSubst) {
      if (!out.empty()) out += " ";
      out += std::string(src.substr(n.pos, n.end - n.pos));
    }
    return true;
  });
  return out;
}

// Where Bash expands text a second time (parameter words in double quotes, arithmetic) and in
// extended globs, substitutions are nodes the walk reaches, with offsets into the source.
TEST(ParseTest, WalkReachesSubstitutionsInExpandedText) {
  struct Case {
    const char* src;
    const char* substs;
  } cases[] = {
      {"echo \"${x:-'$(a)'}\" ${y:-'$(b)'}", "$(a)"},
      {"echo \"${x:-'${y:-'$(a)'}'}\"", "$(a)"},
      {"echo \"${x#'$(a)'}${x/'$(b)'/'$(c)'}${x?'$(d)'}\"", ""},
      {"echo $(( '$(a)' + `b` )) $[ '$(c)' ]", "$(a) `b` $(c)"},
      {"a['$(a)']=1 b=(['$(b)']=2); echo ${c['$(c)']} ${x:'$(d)':'$(e)'}",
       "$(a) $(b) $(c) $(d) $(e)"},
      {"ls @(x|$(a)|<(b)|'$(c)') !(*.o)", "$(a) <(b)"},
      {"case a in +(x|`a`)) ;; esac; [[ a == *($(b)) ]]", "`a` $(b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Substitutions(c.src), c.substs) << c.src;

  // Each level of nesting is read about twice, not twice per level above it: these parse at
  // once.
  std::string arithm = "echo ", param = "echo \"";
  for (int i = 0; i < 40; i++) {
    arithm += "$(( 1 + ";
    param += "${x:-";
  }
  arithm += "$(a)";
  param += "'$(a)'";
  for (int i = 0; i < 40; i++) {
    arithm += " ))";
    param += "}";
  }
  EXPECT_EQ(Substitutions(arithm), "$(a)");
  EXPECT_EQ(Substitutions(param + "\""), "$(a)");
}

// A heredoc opened inside text that is read twice gets its body once, in the tree that is
// kept; one opened in an index that turns out not to be an assignment is dropped with it. A
// heredoc opened before such text has its body read inside it, at its first newline.
TEST(ParseTest, HeredocsInTextReadTwice) {
  struct Case {
    std::string src;
    std::vector<std::string> bodies;
    const char* substs;
  } cases[] = {
      {"a[$(cat <<G)]b \"${x:-'$(cat <<E)'}\" $(( $(cat <<F) ))\ng\nG\nbody $(e)\nE\n1\nF\n",
       {"g\n", "body $(e)\n", "1\n"},
       "$(cat <<G) $(cat <<E) $(e) $(cat <<F)"},
      {"cat <<A; echo \"${x:-$(( $(echo\nbody $(b)\nA\n) ))}\"",
       {"body $(b)\n"},
       "$(b) $(echo\nbody $(b)\nA\n)"},
  };
  for (const auto& c : cases) {
    auto f = MustParse(c.src);
    std::vector<std::string> bodies;
    Walk(*f, [&](const Node& n) {
      if (n.kind == NodeKind::kRedirect) {
        auto& r = static_cast<const Redirect&>(n);
        if (r.hdoc) bodies.push_back(c.src.substr(r.hdoc->pos, r.hdoc->end - r.hdoc->pos));
      }
      return true;
    });
    EXPECT_EQ(bodies, c.bodies) << c.src;
    EXPECT_EQ(Substitutions(c.src), c.substs) << c.src;
  }
}

// A small fixed generator, so that the random tests see the same inputs on every run.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : seed_(seed) {}
  uint32_t operator()() {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) & 0x7fff;
  }

 private:
  uint32_t seed_;
};

// Arbitrary input must end in a tree or an error, never a crash or a hang; a tree must print
// and walk.
TEST(ParseTest, ArbitraryInputTerminates) {
  static constexpr char kAlphabet[] = "ab01 \t\n;&|<>()[]{}$`'\"\\#=!*?@:-+,.%/^~";
  Lcg next(12345);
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

// Constructs nest up to kMaxNestingDepth levels; one more is a syntax error, not a crash.
TEST(ParseTest, NestingIsCapped) {
  struct Case {
    const char* before;
    const char* open;  // one repetition: `levels` levels
    const char* middle;
    const char* close;
    const char* after;
    int levels;
    int outer;  // levels taken by `before`
  } cases[] = {
      {"echo ", "$(", "a", ")", "", 1, 0},
      {"", "{ ", "a", "; }", "", 1, 0},
      {"", "( ", "a", " )", "", 1, 0},
      {"", "if a; then ", "b", "; fi", "", 1, 0},
      {"", "f() { ", "a", "; }", "", 1, 0},
      {"", "for x; { ", "a", "; }", "", 1, 0},
      {"", "time ", "a", "", "", 1, 0},
      {"cat ", "<(", "a", ")", "", 1, 0},
      {"echo ", "\"$(", "a", ")\"", "", 2, 0},
      {"echo \"", "${x:-", "a", "}", "\"", 1, 1},
      {"echo ", "${a[", "1", "]}", "", 1, 0},
      {"echo ", "$[", "1", "]", "", 1, 0},
      {"echo ", "$(( ", "a", " ) )", "", 2, 0},
      {"[[ ", "( ", "a", " )", " ]]", 1, 1},
      {"[[ ", "! ", "a", "", " ]]", 1, 1},
  };
  for (const auto& c : cases) {
    int fit = (kMaxNestingDepth - c.outer) / c.levels;
    for (int n : {fit, fit + 1}) {
      std::string src = std::string(c.before) + Repeat(c.open, n) + c.middle + Repeat(c.close, n) +
                        c.after;
      auto got = Parse(src);
      if (n == fit) {
        ASSERT_TRUE(got.ok()) << c.open << " x" << n << ": " << got.error().Message();
        size_t nodes = 0;
        Walk(*got.value(), [&](const Node&) { return ++nodes > 0; });
        EXPECT_GT(nodes, static_cast<size_t>(n)) << c.open;
        EXPECT_FALSE(Print(*got.value()).empty()) << c.open;
      } else {
        ASSERT_FALSE(got.ok()) << c.open << " x" << n;
        EXPECT_TRUE(absl::StrContains(got.error().Message(), "nested more than 1000 deep"))
            << c.open << ": " << got.error().Message();
      }
    }
  }
  // Far past the cap, as in 16 KB of model-written text.
  EXPECT_FALSE(Parse("echo " + Repeat("$(", 5300) + "a" + Repeat(")", 5300)).ok());
}

// Lists are chains as long as the input: and-or lists, pipelines, elif and [[ ]] operands.
// Walking, printing and freeing them take no stack per link.
TEST(ParseTest, LongChainsWalkPrintAndFree) {
  constexpr int kLinks = 200000;
  struct Case {
    std::string src;
    std::string printed;
  } cases[] = {
      {Repeat("a && ", kLinks) + "a", Repeat("a && ", kLinks) + "a"},
      {Repeat("a | ", kLinks) + "a", Repeat("a | ", kLinks) + "a"},
      {"[[ " + Repeat("a || ", kLinks) + "a ]]", "[[ " + Repeat("a || ", kLinks) + "a ]]"},
      {"if a; then b; " + Repeat("elif a; then b; ", kLinks) + "fi",
       "if a; then b; " + Repeat("elif a; then b; ", kLinks) + "fi"},
  };
  for (const auto& c : cases) {
    auto f = MustParse(c.src);
    size_t words = 0;
    Walk(*f, [&](const Node& n) {
      if (n.kind == NodeKind::kWord) words++;
      return true;
    });
    EXPECT_GT(words, static_cast<size_t>(kLinks));
    EXPECT_EQ(Print(*f), c.printed);
  }
}

// Text read again after an attempt fails ("$((" that is not arithmetic, "((" that is a
// subshell), or read twice as Bash expands it, is not read again for each level around it:
// these would take 2^300 steps otherwise.
TEST(ParseTest, NestedRetriesEnd) {
  constexpr int kLevels = 300;
  struct Case {
    const char* before;
    const char* open;
    const char* close;
    const char* after;
    NodeKind kind;  // one per level
  } cases[] = {
      {"echo ", "$(( ", " ) )", "", NodeKind::kCmdSubst},
      {"", "(( ", " ) )", "", NodeKind::kSubshell},
      {"echo ", "$(( $(cat <<E\nbody\nE\n) ", " ) )", "", NodeKind::kCmdSubst},
      {"echo \"", "${x:-$(( ", " ) )}", "\"", NodeKind::kParamExp},
  };
  for (const auto& c : cases) {
    std::string src = std::string(c.before) + Repeat(c.open, kLevels) + "a" +
                      Repeat(c.close, kLevels) + c.after;
    auto f = MustParse(src);
    int count = 0;
    Walk(*f, [&](const Node& n) {
      if (n.kind == c.kind) count++;
      return true;
    });
    EXPECT_GE(count, kLevels) << c.open;
  }
}

// Random constructs nested to just under, at and just over the cap, whole or with a character
// dropped or added: a tree or an error, never a crash or a hang, and whole input parses exactly
// when it stays within the cap.
TEST(ParseTest, ArbitraryDeepInputTerminates) {
  struct Wrapper {
    const char* before;  // the nested command goes between
    const char* after;
    int levels;
  } wrappers[] = {
      // A blank after each "$(" keeps a "(" that follows from making it "$((".
      {"echo $( ", ")", 1},          {"{ ", "; }", 1},
      {"( ", " )", 1},               {"if a; then ", "; fi", 1},
      {"while a; do ", "; done", 1}, {"echo \"$( ", ")\"", 2},
      {"echo ${x:-$( ", ")}", 2},    {"echo \"${x:-$( ", ")}\"", 3},
      {"cat <( ", ")", 1},           {"echo $(( $( ", ") ))", 2},
      {"echo $(( ", " ) )", 2},      {"f() { ", "; }", 1},
      {"case a in a) ", ";; esac", 1}, {"for x in a; { ", "; }", 1},
      {"[[ $( ", ") ]]", 2},         {"time ", "", 1},
      {"echo @(a|$( ", "))", 2},     {"a[$( ", ")]=1", 1},
      {"! ", "", 0},                 {"", " && a || b", 0},
  };
  static constexpr char kNoise[] = "ab ;&|<>()[]{}$`'\"\\#=!\n";
  Lcg next(7);
  for (int i = 0; i < 300; i++) {
    int target = kMaxNestingDepth - 3 + static_cast<int>(next() % 7);
    std::string before, after;
    int levels = 0;
    while (levels < target) {
      const Wrapper& w = wrappers[next() % std::size(wrappers)];
      if (levels + w.levels > target) continue;
      before += w.before;
      after.insert(0, w.after);
      levels += w.levels;
    }
    std::string src = before + "a" + after;
    int change = static_cast<int>(next() % 3);  // 0: whole, 1: drop, 2: add a character
    size_t at = next() % src.size();
    if (change == 1) src.erase(at, 1);
    if (change == 2) src.insert(at, 1, kNoise[next() % (sizeof(kNoise) - 1)]);
    auto r = Parse(src);
    if (change == 0) {
      EXPECT_EQ(r.ok(), levels <= kMaxNestingDepth)
          << levels << " levels: " << src.substr(0, 200) << (r.ok() ? "" : r.error().Message());
    }
    if (!r.ok()) continue;
    (void)Print(*r.value());
    Walk(*r.value(), [&](Node& n) {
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
      "a | ! b",
      "a |& ! b",
      "a && ! b | c",
      "{ a & }",
      "if a & then b & fi",
      "echo \"${x:-'}'}\"",
      "echo \"${x:-'a\"b'}\"",
      "echo $(( ')' ))",
      "echo $(( '\"' ))",
      // Group bodies of for and select loops.
      "for x in a b; { echo $x; }",
      "for x in a b\n{ echo $x; } > f",
      "for x; { echo $x; }",
      "for x\n{ echo; }",
      "for x { echo; }",
      "for ((i=0;i<3;i++)) { echo $i; }",
      "select x in a b; { break; }",
      // Function bodies: compound commands only.
      "function f ( echo hi )",
      "function f(echo) >x",
      "function f ( ) { :; }",
      "function f ((1))",
      "function f echo",
      "f() echo hi",
      "f() time a",
      "f() ! a",
      // "!" and "time" alone end a list.
      "!",
      "a && !",
      "! ! ;",
      "if !; then :; fi",
      "(!)",
      "! &",
      "a | !",
      "time &",
      "time -p",
      // Line continuations inside reserved words.
      "i\\\nf true; th\\\nen :; f\\\ni",
      "for x in a; d\\\no :; do\\\nne",
      "{\\\n echo; }",
      // Backquotes in double quotes drop the backslash before a double quote.
      "echo \"`echo \\\"it's\\\"`\"",
      // [[ ]]: a unary operator takes the next word, "!" before "]]" is a string, newlines
      // only where an operand is due.
      "[[ -f ]]",
      "[[ -f && a ]]",
      "[[ -f == x ]]",
      "[[ -f -f ]]",
      "[[ ! ]]",
      "[[ ! -f ]]",
      "[[ a\n]]",
      "[[ a &&\n b ]]",
      "[[ ( a\n) ]]",
      // "]]" closes nothing outside [[ ]].
      "]]",
      "echo a && ]]",
      "a | ]]",
      "echo ]] ]]x",
      // A for loop's arithmetic header has exactly two semicolons, parentheses or not.
      "for ((a;b;c;d)); do :; done",
      "for ((a;b;c;)); do :; done",
      "for ((a;(b;c);d)); do :; done",
      "for ((a;'b;c';$(d;e))); do :; done",
      "echo >#c",
      // Bash's limit on heredocs waiting for their bodies.
      "cat <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A\n",
      "cat <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A <<A\n",
  };
  testutil::TempDir dir("hov_syntax_oracle");
  for (const char* s : scripts) {
    std::string path = dir.Write("s.sh", s);
    auto res = exec::Command("bash", {"-n", path}).CombinedOutput();
    // Some syntax errors ("[[ -f ]]") leave the status at 0; only warnings may be printed.
    bool bash_ok = res.ok();
    if (bash_ok) {
      for (absl::string_view line : absl::StrSplit(res.value(), '\n', absl::SkipEmpty())) {
        if (!absl::StrContains(line, "warning:")) bash_ok = false;
      }
    }
    bool ours_ok = Parse(s).ok();
    EXPECT_EQ(ours_ok, bash_ok) << "script: " << s << "\nbash: " << (res.ok() ? res.value() : "");
  }
}

// The walk reaches a `touch` exactly when bash runs it: inside double quotes and heredoc bodies
// the words of -, =, + take single quotes literally, arithmetic always does, patterns and ?
// keep them, and extended globs expand substitutions.
TEST(OracleTest, WalkReachesTheCommandsBashRuns) {
  struct Case {
    const char* src;
    bool runs;
  } cases[] = {
      {"echo \"${x-'$(touch f)'}\"", true},
      {"echo \"${x:-'$(touch f)'}\"", true},
      {"x=1; echo \"${x+'$(touch f)'}\"", true},
      {"x=1; echo \"${x:+'$(touch f)'}\"", true},
      {"echo \"${x='$(touch f)'}\"", true},
      {"echo \"${x:='$(touch f)'}\"", true},
      {"echo \"${x:-$'$(touch f)'}\"", true},
      {"echo \"${x:-'`touch f`'}\"", true},
      {"echo \"${x:-'${y:-'$(touch f)'}'}\"", true},
      {"echo \"${x:-'\"$(touch f)'}\"", true},
      {"cat <<E\n${x:-'$(touch f)'}\nE\n", true},
      {"echo \"${x:-$(cat <<E\n$(touch f)\nE\n)}\"", true},
      {"echo $(( '$(touch f)' ))", true},
      {"echo \"$(( '$(touch f)' ))\"", true},
      {"(( '$(touch f)' ))", true},
      {"echo $[ '$(touch f)' ]", true},
      {"a['$(touch f)']=1", true},
      {"a=(['$(touch f)']=1)", true},
      {"a=(1); echo ${a['$(touch f)']}", true},
      {"x=abc; echo \"${x:1:'$(touch f)'}\"", true},
      {"for (( '$(touch f)'; 0; )); do :; done", true},
      {"ls @(x|$(touch f))", true},
      {"ls @(x|`touch f`)", true},
      {"case a in @(x|$(touch f))) ;; esac", true},
      {"[[ a == @(x|$(touch f)) ]]", true},
      {"echo ${x:-'$(touch f)'}", false},
      {"echo \"${x?'$(touch f)'}\"", false},
      {"x=abc; echo \"${x#'$(touch f)'}${x%%'$(touch f)'}${x^^'$(touch f)'}\"", false},
      {"x=abc; echo \"${x/'$(touch f)'/y}${x//a/'$(touch f)'}\"", false},
      {"cat <<E\n${x#'$(touch f)'}\nE\n", false},
      {"cat <<'E'\n${x:-'$(touch f)'}\nE\n", false},
      {"ls @(x|'$(touch f)')", false},
      {"let '$(touch f)'", false},
  };
  testutil::TempDir dir("hov_syntax_runs");
  std::string marker = dir.Join("f");
  for (const auto& c : cases) {
    bool reached = false;
    Walk(*MustParse(c.src), [&](const Node& n) {
      if (n.kind == NodeKind::kCallExpr) {
        auto& call = static_cast<const CallExpr&>(n);
        if (!call.args.empty() && Print(*call.args[0]) == "touch") reached = true;
      }
      return true;
    });
    EXPECT_EQ(reached, c.runs) << "ours: " << c.src;

    std::remove(marker.c_str());
    exec::Cmd cmd = exec::Command("bash", {"-c", std::string("shopt -s extglob\n") + c.src});
    cmd.Dir = dir.path();
    (void)cmd.CombinedOutput();  // several cases end in an expansion error once touch ran
    EXPECT_EQ(access(marker.c_str(), F_OK) == 0, c.runs) << "bash: " << c.src;
  }
}

}  // namespace
}  // namespace hov::shell::syntax
