#include "shell/syntax/syntax.h"

namespace hov::shell::syntax {

const char* KindName(NodeKind k) {
  static constexpr const char* kNames[] = {
      "File",       "Stmt",       "Comment",     "Redirect",   "CallExpr",   "BinaryCmd",
      "Subshell",   "Block",      "IfClause",    "WhileClause", "ForClause", "WordIter",
      "CStyleLoop", "CaseClause", "CaseItem",    "DeclClause", "LetClause",  "TimeClause",
      "TestClause", "ArithmCmd",  "FuncDecl",    "CoprocClause", "Assign",   "ArrayExpr",
      "ArrayElem",  "UnaryTest",  "BinaryTest",  "ParenTest",  "Word",       "Lit",
      "SglQuoted",  "DblQuoted",  "ParamExp",    "CmdSubst",   "ArithmExp",  "ProcSubst",
      "BraceExp",   "ExtGlob"};
  return kNames[static_cast<int>(k)];
}

namespace {

class Walker {
 public:
  explicit Walker(absl::FunctionRef<bool(Node&)> visit) : visit_(visit) {}

  void Visit(Node* n) {
    if (n == nullptr || !visit_(*n)) return;
    switch (n->kind) {
      case NodeKind::kFile: {
        auto& f = static_cast<File&>(*n);
        List(f.stmts);
        List(f.last);
        break;
      }
      case NodeKind::kStmt: {
        auto& s = static_cast<Stmt&>(*n);
        List(s.comments);
        Visit(s.cmd.get());
        List(s.redirs);
        break;
      }
      case NodeKind::kRedirect: {
        auto& r = static_cast<Redirect&>(*n);
        Visit(r.n.get());
        Visit(r.word.get());
        Visit(r.hdoc.get());
        break;
      }
      case NodeKind::kCallExpr: {
        auto& c = static_cast<CallExpr&>(*n);
        List(c.assigns);
        List(c.args);
        break;
      }
      case NodeKind::kBinaryCmd: {
        auto& b = static_cast<BinaryCmd&>(*n);
        Visit(b.x.get());
        Visit(b.y.get());
        break;
      }
      case NodeKind::kSubshell: {
        auto& s = static_cast<Subshell&>(*n);
        List(s.stmts);
        List(s.last);
        break;
      }
      case NodeKind::kBlock: {
        auto& b = static_cast<Block&>(*n);
        List(b.stmts);
        List(b.last);
        break;
      }
      case NodeKind::kIfClause: {
        auto& i = static_cast<IfClause&>(*n);
        List(i.cond);
        List(i.then);
        Visit(i.else_branch.get());
        List(i.last);
        break;
      }
      case NodeKind::kWhileClause: {
        auto& w = static_cast<WhileClause&>(*n);
        List(w.cond);
        List(w.body);
        break;
      }
      case NodeKind::kForClause: {
        auto& f = static_cast<ForClause&>(*n);
        Visit(f.loop.get());
        List(f.body);
        break;
      }
      case NodeKind::kWordIter: {
        auto& w = static_cast<WordIter&>(*n);
        Visit(w.name.get());
        List(w.items);
        break;
      }
      case NodeKind::kCStyleLoop: {
        auto& c = static_cast<CStyleLoop&>(*n);
        Visit(c.init.get());
        Visit(c.cond.get());
        Visit(c.post.get());
        break;
      }
      case NodeKind::kCaseClause: {
        auto& c = static_cast<CaseClause&>(*n);
        Visit(c.word.get());
        List(c.items);
        break;
      }
      case NodeKind::kCaseItem: {
        auto& c = static_cast<CaseItem&>(*n);
        List(c.patterns);
        List(c.stmts);
        break;
      }
      case NodeKind::kDeclClause:
        List(static_cast<DeclClause&>(*n).args);
        break;
      case NodeKind::kLetClause:
        List(static_cast<LetClause&>(*n).exprs);
        break;
      case NodeKind::kTimeClause:
        Visit(static_cast<TimeClause&>(*n).stmt.get());
        break;
      case NodeKind::kTestClause:
        Visit(static_cast<TestClause&>(*n).x.get());
        break;
      case NodeKind::kArithmCmd:
        Visit(static_cast<ArithmCmd&>(*n).x.get());
        break;
      case NodeKind::kFuncDecl: {
        auto& f = static_cast<FuncDecl&>(*n);
        Visit(f.name.get());
        Visit(f.body.get());
        break;
      }
      case NodeKind::kCoprocClause: {
        auto& c = static_cast<CoprocClause&>(*n);
        Visit(c.name.get());
        Visit(c.stmt.get());
        break;
      }
      case NodeKind::kAssign: {
        auto& a = static_cast<Assign&>(*n);
        Visit(a.name.get());
        Visit(a.index.get());
        Visit(a.value.get());
        Visit(a.array.get());
        break;
      }
      case NodeKind::kArrayExpr:
        List(static_cast<ArrayExpr&>(*n).elems);
        break;
      case NodeKind::kArrayElem: {
        auto& e = static_cast<ArrayElem&>(*n);
        Visit(e.index.get());
        Visit(e.value.get());
        break;
      }
      case NodeKind::kUnaryTest:
        Visit(static_cast<UnaryTest&>(*n).x.get());
        break;
      case NodeKind::kBinaryTest: {
        auto& b = static_cast<BinaryTest&>(*n);
        Visit(b.x.get());
        Visit(b.y.get());
        break;
      }
      case NodeKind::kParenTest:
        Visit(static_cast<ParenTest&>(*n).x.get());
        break;
      case NodeKind::kWord:
        List(static_cast<Word&>(*n).parts);
        break;
      case NodeKind::kDblQuoted:
        List(static_cast<DblQuoted&>(*n).parts);
        break;
      case NodeKind::kParamExp: {
        auto& p = static_cast<ParamExp&>(*n);
        Visit(p.index.get());
        Visit(p.offset.get());
        Visit(p.slice_len.get());
        Visit(p.orig.get());
        Visit(p.with.get());
        Visit(p.exp.get());
        break;
      }
      case NodeKind::kCmdSubst: {
        auto& c = static_cast<CmdSubst&>(*n);
        List(c.stmts);
        List(c.last);
        break;
      }
      case NodeKind::kArithmExp:
        Visit(static_cast<ArithmExp&>(*n).x.get());
        break;
      case NodeKind::kProcSubst: {
        auto& p = static_cast<ProcSubst&>(*n);
        List(p.stmts);
        List(p.last);
        break;
      }
      case NodeKind::kBraceExp:
        List(static_cast<BraceExp&>(*n).elems);
        break;
      case NodeKind::kExtGlob:
        Visit(static_cast<ExtGlob&>(*n).x.get());
        break;
      case NodeKind::kComment:
      case NodeKind::kLit:
      case NodeKind::kSglQuoted:
        break;
    }
  }

 private:
  template <class T>
  void List(std::vector<Ptr<T>>& l) {
    for (auto& e : l) Visit(e.get());
  }

  absl::FunctionRef<bool(Node&)> visit_;
};

}  // namespace

void Walk(Node& node, absl::FunctionRef<bool(Node&)> visit) { Walker(visit).Visit(&node); }

void Walk(const Node& node, absl::FunctionRef<bool(const Node&)> visit) {
  // The walker never changes the tree; only the visitor could, and this one sees const nodes.
  Walker([&](Node& n) { return visit(n); }).Visit(const_cast<Node*>(&node));
}

}  // namespace hov::shell::syntax
