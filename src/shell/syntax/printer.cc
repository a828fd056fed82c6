// Single-line printer. Lists are joined with "; " (or " & " after a background statement),
// so the text can be shown or compared on one line; heredoc bodies are not printed.
//
// Printing works from a list of pending pieces instead of recursing, so a tree of any depth
// prints in constant stack: an and-or list of n commands is a chain n deep, and SplitBraces
// called again on the words it made nests brace expressions without end.
#include <string_view>
#include <vector>

#include "shell/syntax/syntax.h"

namespace hov::shell::syntax {
namespace {

class Printer {
 public:
  std::string Run(const Node& root) {
    pending_.push_back({&root, {}});
    while (!pending_.empty()) {
      Piece p = pending_.back();
      pending_.pop_back();
      if (p.node == nullptr) {
        out_ += p.text;
        continue;
      }
      Expand(*p.node);
      pending_.insert(pending_.end(), pieces_.rbegin(), pieces_.rend());
      pieces_.clear();
    }
    return std::move(out_);
  }

 private:
  // A node still to print, or text; the text is a literal or a string the tree owns.
  struct Piece {
    const Node* node;
    std::string_view text;
  };

  void Text(std::string_view t) { pieces_.push_back({nullptr, t}); }
  void Child(const Node* n) {
    if (n != nullptr) pieces_.push_back({n, {}});
  }
  template <class T>
  void Child(const Ptr<T>& n) {
    Child(n.get());
  }

  void Sep(bool& first) {
    if (!first) Text(" ");
    first = false;
  }

  // Ends a list before a closing keyword: "; " unless the last statement already ends in "&",
  // as "{ a &; }" is not valid shell.
  void End(const StmtList& l) { Text(!l.empty() && l.back()->background ? " " : "; "); }

  void Stmts(const StmtList& l) {
    for (size_t i = 0; i < l.size(); i++) {
      if (i > 0) Text(l[i - 1]->background ? " " : "; ");
      Child(l[i]);
    }
  }

  void Statement(const Stmt& s) {
    bool first = true;
    if (s.negated) {
      // A lone "!" prints without the blank.
      Text(s.cmd || !s.redirs.empty() ? "! " : "!");
    }
    if (s.cmd) {
      Child(s.cmd);
      first = false;
    }
    for (auto& r : s.redirs) {
      Sep(first);
      Child(r);
    }
    if (s.background) Text(" &");
  }

  // Lays out `n` as pieces in pieces_, in order.
  void Expand(const Node& n) {
    switch (n.kind) {
      case NodeKind::kFile:
        Stmts(static_cast<const File&>(n).stmts);
        break;
      case NodeKind::kStmt:
        Statement(static_cast<const Stmt&>(n));
        break;
      case NodeKind::kComment:
        Text("#");
        Text(static_cast<const Comment&>(n).text);
        break;
      case NodeKind::kRedirect: {
        auto& r = static_cast<const Redirect&>(n);
        if (r.n) Text(r.n->value);
        Text(r.op);
        Child(r.word);
        break;
      }
      case NodeKind::kCallExpr: {
        auto& c = static_cast<const CallExpr&>(n);
        bool first = true;
        for (auto& a : c.assigns) {
          Sep(first);
          Child(a);
        }
        for (auto& w : c.args) {
          Sep(first);
          Child(w);
        }
        break;
      }
      case NodeKind::kBinaryCmd: {
        auto& b = static_cast<const BinaryCmd&>(n);
        Child(b.x);
        Text(" ");
        Text(b.op);
        Text(" ");
        Child(b.y);
        break;
      }
      case NodeKind::kSubshell:
        Text("(");
        Stmts(static_cast<const Subshell&>(n).stmts);
        Text(")");
        break;
      case NodeKind::kBlock:
        Text("{ ");
        Stmts(static_cast<const Block&>(n).stmts);
        End(static_cast<const Block&>(n).stmts);
        Text("}");
        break;
      case NodeKind::kIfClause: {
        auto* i = static_cast<const IfClause*>(&n);
        Text("if ");
        while (true) {
          Stmts(i->cond);
          End(i->cond);
          Text("then ");
          Stmts(i->then);
          End(i->then);
          if (!i->else_branch) break;
          i = i->else_branch.get();
          if (i->is_else) {
            Text("else ");
            Stmts(i->then);
            End(i->then);
            break;
          }
          Text("elif ");
        }
        Text("fi");
        break;
      }
      case NodeKind::kWhileClause: {
        auto& w = static_cast<const WhileClause&>(n);
        Text(w.until ? "until " : "while ");
        Stmts(w.cond);
        End(w.cond);
        Text("do ");
        Stmts(w.body);
        End(w.body);
        Text("done");
        break;
      }
      case NodeKind::kForClause: {
        auto& f = static_cast<const ForClause&>(n);
        Text(f.select ? "select " : "for ");
        Child(f.loop);
        Text("; do ");
        Stmts(f.body);
        End(f.body);
        Text("done");
        break;
      }
      case NodeKind::kWordIter: {
        auto& w = static_cast<const WordIter&>(n);
        Text(w.name->value);
        if (w.in_list) {
          Text(" in");
          for (auto& i : w.items) {
            Text(" ");
            Child(i);
          }
        }
        break;
      }
      case NodeKind::kCStyleLoop: {
        auto& c = static_cast<const CStyleLoop&>(n);
        Text("((");
        Child(c.init);
        Text("; ");
        Child(c.cond);
        Text("; ");
        Child(c.post);
        Text("))");
        break;
      }
      case NodeKind::kCaseClause: {
        auto& c = static_cast<const CaseClause&>(n);
        Text("case ");
        Child(c.word);
        Text(" in");
        for (auto& i : c.items) {
          Text(" ");
          Child(i);
        }
        Text(" esac");
        break;
      }
      case NodeKind::kCaseItem: {
        auto& c = static_cast<const CaseItem&>(n);
        for (size_t i = 0; i < c.patterns.size(); i++) {
          if (i > 0) Text(" | ");
          Child(c.patterns[i]);
        }
        Text(") ");
        Stmts(c.stmts);
        Text(" ");
        Text(c.op.empty() ? std::string_view(";;") : std::string_view(c.op));
        break;
      }
      case NodeKind::kDeclClause: {
        auto& d = static_cast<const DeclClause&>(n);
        Text(d.variant);
        for (auto& a : d.args) {
          Text(" ");
          Child(a);
        }
        break;
      }
      case NodeKind::kLetClause:
        Text("let");
        for (auto& e : static_cast<const LetClause&>(n).exprs) {
          Text(" ");
          Child(e);
        }
        break;
      case NodeKind::kTimeClause: {
        auto& t = static_cast<const TimeClause&>(n);
        Text(t.posix ? "time -p" : "time");
        if (t.stmt) {
          Text(" ");
          Child(t.stmt);
        }
        break;
      }
      case NodeKind::kTestClause:
        Text("[[ ");
        Child(static_cast<const TestClause&>(n).x);
        Text(" ]]");
        break;
      case NodeKind::kArithmCmd:
        Text("((");
        Child(static_cast<const ArithmCmd&>(n).x);
        Text("))");
        break;
      case NodeKind::kFuncDecl: {
        auto& f = static_cast<const FuncDecl&>(n);
        if (f.reserved_word) Text("function ");
        Text(f.name->value);
        if (f.parens || !f.reserved_word) Text("()");
        Text(" ");
        Child(f.body);
        break;
      }
      case NodeKind::kCoprocClause: {
        auto& c = static_cast<const CoprocClause&>(n);
        Text("coproc ");
        if (c.name) {
          Child(c.name);
          Text(" ");
        }
        Child(c.stmt);
        break;
      }
      case NodeKind::kAssign: {
        auto& a = static_cast<const Assign&>(n);
        if (a.naked) {
          if (a.name) Text(a.name->value);
          Child(a.value);
          break;
        }
        Text(a.name->value);
        if (a.index) {
          Text("[");
          Child(a.index);
          Text("]");
        }
        Text(a.append ? "+=" : "=");
        Child(a.value);
        Child(a.array);
        break;
      }
      case NodeKind::kArrayExpr: {
        auto& a = static_cast<const ArrayExpr&>(n);
        Text("(");
        for (size_t i = 0; i < a.elems.size(); i++) {
          if (i > 0) Text(" ");
          Child(a.elems[i]);
        }
        Text(")");
        break;
      }
      case NodeKind::kArrayElem: {
        auto& e = static_cast<const ArrayElem&>(n);
        if (e.index) {
          Text("[");
          Child(e.index);
          Text("]=");
        }
        Child(e.value);
        break;
      }
      case NodeKind::kUnaryTest: {
        auto& u = static_cast<const UnaryTest&>(n);
        Text(u.op);
        Text(" ");
        Child(u.x);
        break;
      }
      case NodeKind::kBinaryTest: {
        auto& b = static_cast<const BinaryTest&>(n);
        Child(b.x);
        Text(" ");
        Text(b.op);
        Text(" ");
        Child(b.y);
        break;
      }
      case NodeKind::kParenTest:
        Text("( ");
        Child(static_cast<const ParenTest&>(n).x);
        Text(" )");
        break;
      case NodeKind::kWord:
        for (auto& p : static_cast<const Word&>(n).parts) Child(p);
        break;
      case NodeKind::kLit:
        Text(static_cast<const Lit&>(n).value);
        break;
      case NodeKind::kSglQuoted: {
        auto& q = static_cast<const SglQuoted&>(n);
        Text(q.dollar ? "$'" : "'");
        Text(q.value);
        Text("'");
        break;
      }
      case NodeKind::kDblQuoted: {
        auto& q = static_cast<const DblQuoted&>(n);
        Text(q.dollar ? "$\"" : "\"");
        for (auto& p : q.parts) Child(p);
        if (!q.open) Text("\"");
        break;
      }
      case NodeKind::kParamExp:
        Text(static_cast<const ParamExp&>(n).source);
        break;
      case NodeKind::kCmdSubst:
        Text("$(");
        Stmts(static_cast<const CmdSubst&>(n).stmts);
        Text(")");
        break;
      case NodeKind::kArithmExp: {
        auto& a = static_cast<const ArithmExp&>(n);
        Text(a.bracket ? "$[" : "$((");
        Child(a.x);
        Text(a.bracket ? "]" : "))");
        break;
      }
      case NodeKind::kProcSubst: {
        auto& p = static_cast<const ProcSubst&>(n);
        Text(p.op);
        Stmts(p.stmts);
        Text(")");
        break;
      }
      case NodeKind::kBraceExp: {
        auto& b = static_cast<const BraceExp&>(n);
        Text("{");
        for (size_t i = 0; i < b.elems.size(); i++) {
          if (i > 0) Text(b.sequence ? ".." : ",");
          Child(b.elems[i]);
        }
        Text("}");
        break;
      }
      case NodeKind::kExtGlob: {
        auto& g = static_cast<const ExtGlob&>(n);
        Text(g.op);
        Text(g.pattern);
        Text(")");
        break;
      }
    }
  }

  std::string out_;
  std::vector<Piece> pending_;
  std::vector<Piece> pieces_;  // what Expand laid out
};

}  // namespace

std::string Print(const Node& node) { return Printer().Run(node); }

}  // namespace hov::shell::syntax
