// The syntax tree of a Bash command line.
//
// Every node records the byte offsets [pos, end) of the source text it came from. Children are
// owned by their parent through Ptr; a tree is freed with its File. Word parts keep their source
// text unprocessed (a literal keeps its backslashes), so tools decide themselves how to unquote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hov::shell::syntax {

enum class NodeKind : uint8_t {
  // Top level and statements.
  kFile,
  kStmt,
  kComment,
  kRedirect,
  // Commands.
  kCallExpr,
  kBinaryCmd,
  kSubshell,
  kBlock,
  kIfClause,
  kWhileClause,
  kForClause,
  kWordIter,
  kCStyleLoop,
  kCaseClause,
  kCaseItem,
  kDeclClause,
  kLetClause,
  kTimeClause,
  kTestClause,
  kArithmCmd,
  kFuncDecl,
  kCoprocClause,
  // Assignments and arrays.
  kAssign,
  kArrayExpr,
  kArrayElem,
  // Test expressions inside [[ ]].
  kUnaryTest,
  kBinaryTest,
  kParenTest,
  // Words and their parts.
  kWord,
  kLit,
  kSglQuoted,
  kDblQuoted,
  kParamExp,
  kCmdSubst,
  kArithmExp,
  kProcSubst,
  kBraceExp,
  kExtGlob,
};

const char* KindName(NodeKind k);

struct Node {
  explicit Node(NodeKind k) : kind(k) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeKind kind;
  uint32_t pos = 0;
  uint32_t end = 0;
};

// Frees a node and everything below it with a work list instead of recursion: an and-or list of
// n commands is a chain n nodes deep, and input decides n.
struct NodeDeleter {
  void operator()(Node* node) const;
};

template <class T>
using Ptr = std::unique_ptr<T, NodeDeleter>;

template <class T>
Ptr<T> MakeNode() {
  return Ptr<T>(new T());
}

struct Stmt;
struct Word;

using StmtList = std::vector<Ptr<Stmt>>;

struct Comment : Node {
  Comment() : Node(NodeKind::kComment) {}
  std::string text;  // after the '#'
};

// ---- Word parts -------------------------------------------------------------------------------

// Unquoted text (or text inside double quotes), escapes kept as written.
struct Lit : Node {
  Lit() : Node(NodeKind::kLit) {}
  std::string value;
};

// '...' or, with `dollar`, $'...' (escapes not interpreted).
struct SglQuoted : Node {
  SglQuoted() : Node(NodeKind::kSglQuoted) {}
  bool dollar = false;
  std::string value;
};

// "..." or, with `dollar`, $"...".
struct DblQuoted : Node {
  DblQuoted() : Node(NodeKind::kDblQuoted) {}
  bool dollar = false;
  // No closing quote: Bash tolerates that in text it expands a second time (the word of
  // "${x:-...}", arithmetic), where the quote runs to the end of that text.
  bool open = false;
  std::vector<Ptr<Node>> parts;
};

// $name, ${name}, ${#name}, ${!name}, ${name[i]}, ${name:o:l}, ${name/a/b}, ${name:-w},
// ${name@Q}, ${!prefix*}.
struct ParamExp : Node {
  ParamExp() : Node(NodeKind::kParamExp) {}
  bool short_form = false;  // $name without braces
  bool excl = false;        // ${!...}
  bool length = false;      // ${#...}
  std::string param;
  Ptr<Word> index;     // ${a[...]}; the text inside the brackets as an arithmetic word
  char names = 0;      // '*' or '@' for ${!prefix*} / ${!prefix@}
  bool slice = false;  // ${x:offset[:length]}
  Ptr<Word> offset, slice_len;
  bool repl = false;    // ${x/orig/with}
  std::string repl_op;  // "/", "//", "/#", "/%"
  Ptr<Word> orig, with;
  std::string op;  // ":-" "-" ":=" "=" ":?" "?" ":+" "+" "#" "##" "%" "%%" "^" "^^" "," ",,"
                   // or "@" (transformation, the operator letter in `exp`)
  Ptr<Word> exp;
  std::string source;  // the expansion as written
};

// $(...) or `...`.
struct CmdSubst : Node {
  CmdSubst() : Node(NodeKind::kCmdSubst) {}
  bool backquotes = false;
  StmtList stmts;
  std::vector<Ptr<Comment>> last;
};

// $((...)) or $[...].
struct ArithmExp : Node {
  ArithmExp() : Node(NodeKind::kArithmExp) {}
  bool bracket = false;
  Ptr<Word> x;  // the expression text as an arithmetic word
};

// <(...) or >(...).
struct ProcSubst : Node {
  ProcSubst() : Node(NodeKind::kProcSubst) {}
  std::string op;  // "<(" or ">("
  StmtList stmts;
  std::vector<Ptr<Comment>> last;
};

// {a,b} or {1..3}; only produced by SplitBraces.
struct BraceExp : Node {
  BraceExp() : Node(NodeKind::kBraceExp) {}
  bool sequence = false;
  std::vector<Ptr<Word>> elems;
};

// ?(...) *(...) +(...) @(...) !(...)
struct ExtGlob : Node {
  ExtGlob() : Node(NodeKind::kExtGlob) {}
  std::string op;       // e.g. "@("
  std::string pattern;  // between the parentheses, as written
  // The same text as word parts: the pattern is expanded like a word, so substitutions in it
  // run.
  Ptr<Word> x;
};

struct Word : Node {
  Word() : Node(NodeKind::kWord) {}
  std::vector<Ptr<Node>> parts;
};

// ---- Statements and commands ------------------------------------------------------------------

// Redirection operators by their text.
struct Redirect : Node {
  Redirect() : Node(NodeKind::kRedirect) {}
  Ptr<Lit> n;      // the descriptor before the operator, as in 2>
  std::string op;  // ">", ">>", "<", "<>", "<&", ">&", ">|", ">>|", "<<", "<<-", "<<<", "&>",
                   // "&>|", "&>>", "&>>|"
  Ptr<Word> word;  // the target (the delimiter for heredocs)
  Ptr<Word> hdoc;  // the heredoc body
};

struct Stmt : Node {
  Stmt() : Node(NodeKind::kStmt) {}
  std::vector<Ptr<Comment>> comments;
  Ptr<Node> cmd;  // may be null for a statement made of redirections only
  bool negated = false;
  bool background = false;
  bool coprocess = false;
  std::vector<Ptr<Redirect>> redirs;
};

struct ArrayElem : Node {
  ArrayElem() : Node(NodeKind::kArrayElem) {}
  Ptr<Word> index;
  Ptr<Word> value;
};

struct ArrayExpr : Node {
  ArrayExpr() : Node(NodeKind::kArrayExpr) {}
  std::vector<Ptr<ArrayElem>> elems;
};

// NAME=value, NAME+=value, NAME[i]=value, NAME=(...); in declaration commands also a bare NAME
// or a bare value such as an option (`naked`: then `name` or `value` is set, not both).
struct Assign : Node {
  Assign() : Node(NodeKind::kAssign) {}
  bool append = false;
  bool naked = false;
  Ptr<Lit> name;
  Ptr<Word> index;
  Ptr<Word> value;
  Ptr<ArrayExpr> array;
};

struct CallExpr : Node {
  CallExpr() : Node(NodeKind::kCallExpr) {}
  std::vector<Ptr<Assign>> assigns;
  std::vector<Ptr<Word>> args;
};

struct BinaryCmd : Node {
  BinaryCmd() : Node(NodeKind::kBinaryCmd) {}
  std::string op;  // "&&", "||", "|", "|&"
  Ptr<Stmt> x, y;
};

struct Subshell : Node {
  Subshell() : Node(NodeKind::kSubshell) {}
  StmtList stmts;
  std::vector<Ptr<Comment>> last;
};

struct Block : Node {
  Block() : Node(NodeKind::kBlock) {}
  StmtList stmts;
  std::vector<Ptr<Comment>> last;
};

// if/elif/else: an elif is a nested IfClause in `else_branch`; a plain else is an IfClause with
// `is_else` set and only `then` filled.
struct IfClause : Node {
  IfClause() : Node(NodeKind::kIfClause) {}
  bool is_else = false;
  StmtList cond;
  StmtList then;
  Ptr<IfClause> else_branch;
  std::vector<Ptr<Comment>> last;
};

struct WhileClause : Node {
  WhileClause() : Node(NodeKind::kWhileClause) {}
  bool until = false;
  StmtList cond;
  StmtList body;
};

struct WordIter : Node {
  WordIter() : Node(NodeKind::kWordIter) {}
  Ptr<Lit> name;
  bool in_list = false;  // "in" was written
  std::vector<Ptr<Word>> items;
};

struct CStyleLoop : Node {
  CStyleLoop() : Node(NodeKind::kCStyleLoop) {}
  Ptr<Word> init, cond, post;
};

struct ForClause : Node {
  ForClause() : Node(NodeKind::kForClause) {}
  bool select = false;
  Ptr<Node> loop;  // WordIter or CStyleLoop
  StmtList body;
};

struct CaseItem : Node {
  CaseItem() : Node(NodeKind::kCaseItem) {}
  std::string op;  // ";;", ";&", ";;&" (empty for the last item without one)
  std::vector<Ptr<Word>> patterns;
  StmtList stmts;
};

struct CaseClause : Node {
  CaseClause() : Node(NodeKind::kCaseClause) {}
  Ptr<Word> word;
  std::vector<Ptr<CaseItem>> items;
};

// declare, local, export, readonly, typeset, nameref.
struct DeclClause : Node {
  DeclClause() : Node(NodeKind::kDeclClause) {}
  std::string variant;
  std::vector<Ptr<Assign>> args;
};

struct LetClause : Node {
  LetClause() : Node(NodeKind::kLetClause) {}
  std::vector<Ptr<Word>> exprs;
};

struct TimeClause : Node {
  TimeClause() : Node(NodeKind::kTimeClause) {}
  bool posix = false;
  Ptr<Stmt> stmt;
};

// Test expressions: a Word, UnaryTest, BinaryTest or ParenTest.
struct UnaryTest : Node {
  UnaryTest() : Node(NodeKind::kUnaryTest) {}
  std::string op;  // "-e", "-v", "!", ...
  Ptr<Node> x;
};

struct BinaryTest : Node {
  BinaryTest() : Node(NodeKind::kBinaryTest) {}
  std::string op;  // "==", "=~", "-eq", "&&", "||", ...
  Ptr<Node> x, y;
};

struct ParenTest : Node {
  ParenTest() : Node(NodeKind::kParenTest) {}
  Ptr<Node> x;
};

struct TestClause : Node {
  TestClause() : Node(NodeKind::kTestClause) {}
  Ptr<Node> x;
};

// ((...)).
struct ArithmCmd : Node {
  ArithmCmd() : Node(NodeKind::kArithmCmd) {}
  Ptr<Word> x;
};

struct FuncDecl : Node {
  FuncDecl() : Node(NodeKind::kFuncDecl) {}
  bool reserved_word = false;  // "function name"
  bool parens = false;         // "()" written
  Ptr<Lit> name;
  Ptr<Stmt> body;
};

struct CoprocClause : Node {
  CoprocClause() : Node(NodeKind::kCoprocClause) {}
  Ptr<Word> name;
  Ptr<Stmt> stmt;
};

struct File : Node {
  File() : Node(NodeKind::kFile) {}
  std::string name;
  StmtList stmts;
  std::vector<Ptr<Comment>> last;
};

}  // namespace hov::shell::syntax
