// The owned children of a node, in source order: the one list that walking and freeing share.
#pragma once

#include <vector>

#include "shell/syntax/nodes.h"

namespace hov::shell::syntax {

namespace children_internal {

template <class T, class F>
void Each(std::vector<Ptr<T>>& list, F& f) {
  for (auto& p : list) f(p);
}

template <class T, class F>
void Each(Ptr<T>& p, F& f) {
  f(p);
}

template <class F, class... Fields>
void All(F& f, Fields&... fields) {
  (Each(fields, f), ...);
}

}  // namespace children_internal

// Calls `f(child)` with a reference to each owning pointer (`Ptr<T>&`, T varying, null ones
// included) held by `node`, in the order a walk visits them.
template <class F>
void ForEachChild(Node& node, F&& f) {
  using children_internal::All;
  switch (node.kind) {
    case NodeKind::kFile: {
      auto& n = static_cast<File&>(node);
      All(f, n.stmts, n.last);
      break;
    }
    case NodeKind::kStmt: {
      auto& n = static_cast<Stmt&>(node);
      All(f, n.comments, n.cmd, n.redirs);
      break;
    }
    case NodeKind::kRedirect: {
      auto& n = static_cast<Redirect&>(node);
      All(f, n.n, n.word, n.hdoc);
      break;
    }
    case NodeKind::kCallExpr: {
      auto& n = static_cast<CallExpr&>(node);
      All(f, n.assigns, n.args);
      break;
    }
    case NodeKind::kBinaryCmd: {
      auto& n = static_cast<BinaryCmd&>(node);
      All(f, n.x, n.y);
      break;
    }
    case NodeKind::kSubshell: {
      auto& n = static_cast<Subshell&>(node);
      All(f, n.stmts, n.last);
      break;
    }
    case NodeKind::kBlock: {
      auto& n = static_cast<Block&>(node);
      All(f, n.stmts, n.last);
      break;
    }
    case NodeKind::kIfClause: {
      auto& n = static_cast<IfClause&>(node);
      All(f, n.cond, n.then, n.else_branch, n.last);
      break;
    }
    case NodeKind::kWhileClause: {
      auto& n = static_cast<WhileClause&>(node);
      All(f, n.cond, n.body);
      break;
    }
    case NodeKind::kForClause: {
      auto& n = static_cast<ForClause&>(node);
      All(f, n.loop, n.body);
      break;
    }
    case NodeKind::kWordIter: {
      auto& n = static_cast<WordIter&>(node);
      All(f, n.name, n.items);
      break;
    }
    case NodeKind::kCStyleLoop: {
      auto& n = static_cast<CStyleLoop&>(node);
      All(f, n.init, n.cond, n.post);
      break;
    }
    case NodeKind::kCaseClause: {
      auto& n = static_cast<CaseClause&>(node);
      All(f, n.word, n.items);
      break;
    }
    case NodeKind::kCaseItem: {
      auto& n = static_cast<CaseItem&>(node);
      All(f, n.patterns, n.stmts);
      break;
    }
    case NodeKind::kDeclClause:
      All(f, static_cast<DeclClause&>(node).args);
      break;
    case NodeKind::kLetClause:
      All(f, static_cast<LetClause&>(node).exprs);
      break;
    case NodeKind::kTimeClause:
      All(f, static_cast<TimeClause&>(node).stmt);
      break;
    case NodeKind::kTestClause:
      All(f, static_cast<TestClause&>(node).x);
      break;
    case NodeKind::kArithmCmd:
      All(f, static_cast<ArithmCmd&>(node).x);
      break;
    case NodeKind::kFuncDecl: {
      auto& n = static_cast<FuncDecl&>(node);
      All(f, n.name, n.body);
      break;
    }
    case NodeKind::kCoprocClause: {
      auto& n = static_cast<CoprocClause&>(node);
      All(f, n.name, n.stmt);
      break;
    }
    case NodeKind::kAssign: {
      auto& n = static_cast<Assign&>(node);
      All(f, n.name, n.index, n.value, n.array);
      break;
    }
    case NodeKind::kArrayExpr:
      All(f, static_cast<ArrayExpr&>(node).elems);
      break;
    case NodeKind::kArrayElem: {
      auto& n = static_cast<ArrayElem&>(node);
      All(f, n.index, n.value);
      break;
    }
    case NodeKind::kUnaryTest:
      All(f, static_cast<UnaryTest&>(node).x);
      break;
    case NodeKind::kBinaryTest: {
      auto& n = static_cast<BinaryTest&>(node);
      All(f, n.x, n.y);
      break;
    }
    case NodeKind::kParenTest:
      All(f, static_cast<ParenTest&>(node).x);
      break;
    case NodeKind::kWord:
      All(f, static_cast<Word&>(node).parts);
      break;
    case NodeKind::kDblQuoted:
      All(f, static_cast<DblQuoted&>(node).parts);
      break;
    case NodeKind::kParamExp: {
      auto& n = static_cast<ParamExp&>(node);
      All(f, n.index, n.offset, n.slice_len, n.orig, n.with, n.exp);
      break;
    }
    case NodeKind::kCmdSubst: {
      auto& n = static_cast<CmdSubst&>(node);
      All(f, n.stmts, n.last);
      break;
    }
    case NodeKind::kArithmExp:
      All(f, static_cast<ArithmExp&>(node).x);
      break;
    case NodeKind::kProcSubst: {
      auto& n = static_cast<ProcSubst&>(node);
      All(f, n.stmts, n.last);
      break;
    }
    case NodeKind::kBraceExp:
      All(f, static_cast<BraceExp&>(node).elems);
      break;
    case NodeKind::kExtGlob:
      All(f, static_cast<ExtGlob&>(node).x);
      break;
    case NodeKind::kComment:
    case NodeKind::kLit:
    case NodeKind::kSglQuoted:
      break;
  }
}

}  // namespace hov::shell::syntax
