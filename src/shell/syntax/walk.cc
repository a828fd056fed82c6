#include <vector>

#include "shell/syntax/children.h"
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

// Iterative, so that a tree of any depth walks in constant stack.
void WalkFrom(Node& root, absl::FunctionRef<bool(Node&)> visit) {
  std::vector<Node*> pending = {&root};
  std::vector<Node*> children;
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    if (!visit(*n)) continue;
    // Children are read after the visit, which may rewrite them (SplitBraces on a word).
    children.clear();
    ForEachChild(*n, [&](auto& child) {
      if (child) children.push_back(child.get());
    });
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

}  // namespace

void Walk(Node& node, absl::FunctionRef<bool(Node&)> visit) { WalkFrom(node, visit); }

void Walk(const Node& node, absl::FunctionRef<bool(const Node&)> visit) {
  // The walk never changes the tree; only the visitor could, and this one sees const nodes.
  WalkFrom(const_cast<Node&>(node), [&](Node& n) { return visit(n); });
}

}  // namespace hov::shell::syntax
