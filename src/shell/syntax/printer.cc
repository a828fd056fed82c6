// Single-line printer. Lists are joined with "; " (or " & " after a background statement),
// so the text can be shown or compared on one line; heredoc bodies are not printed.
#include "shell/syntax/syntax.h"

namespace hov::shell::syntax {
namespace {

class Printer {
 public:
  std::string out;

  void Node_(const Node* n) {
    if (n == nullptr) return;
    switch (n->kind) {
      case NodeKind::kFile:
        Stmts(static_cast<const File&>(*n).stmts);
        break;
      case NodeKind::kStmt:
        Statement(static_cast<const Stmt&>(*n));
        break;
      case NodeKind::kComment:
        out += "#" + static_cast<const Comment&>(*n).text;
        break;
      case NodeKind::kRedirect: {
        auto& r = static_cast<const Redirect&>(*n);
        if (r.n) out += r.n->value;
        out += r.op;
        Node_(r.word.get());
        break;
      }
      case NodeKind::kCallExpr: {
        auto& c = static_cast<const CallExpr&>(*n);
        bool first = true;
        for (auto& a : c.assigns) {
          Sep(first);
          Node_(a.get());
        }
        for (auto& w : c.args) {
          Sep(first);
          Node_(w.get());
        }
        break;
      }
      case NodeKind::kBinaryCmd: {
        auto& b = static_cast<const BinaryCmd&>(*n);
        Node_(b.x.get());
        out += " " + b.op + " ";
        Node_(b.y.get());
        break;
      }
      case NodeKind::kSubshell:
        out += "(";
        Stmts(static_cast<const Subshell&>(*n).stmts);
        out += ")";
        break;
      case NodeKind::kBlock:
        out += "{ ";
        Stmts(static_cast<const Block&>(*n).stmts);
        End(static_cast<const Block&>(*n).stmts);
        out += "}";
        break;
      case NodeKind::kIfClause: {
        auto* i = static_cast<const IfClause*>(n);
        out += "if ";
        while (true) {
          Stmts(i->cond);
          End(i->cond);
          out += "then ";
          Stmts(i->then);
          End(i->then);
          if (!i->else_branch) break;
          i = i->else_branch.get();
          if (i->is_else) {
            out += "else ";
            Stmts(i->then);
            End(i->then);
            break;
          }
          out += "elif ";
        }
        out += "fi";
        break;
      }
      case NodeKind::kWhileClause: {
        auto& w = static_cast<const WhileClause&>(*n);
        out += w.until ? "until " : "while ";
        Stmts(w.cond);
        End(w.cond);
        out += "do ";
        Stmts(w.body);
        End(w.body);
        out += "done";
        break;
      }
      case NodeKind::kForClause: {
        auto& f = static_cast<const ForClause&>(*n);
        out += f.select ? "select " : "for ";
        Node_(f.loop.get());
        out += "; do ";
        Stmts(f.body);
        End(f.body);
        out += "done";
        break;
      }
      case NodeKind::kWordIter: {
        auto& w = static_cast<const WordIter&>(*n);
        out += w.name->value;
        if (w.in_list) {
          out += " in";
          for (auto& i : w.items) {
            out += " ";
            Node_(i.get());
          }
        }
        break;
      }
      case NodeKind::kCStyleLoop: {
        auto& c = static_cast<const CStyleLoop&>(*n);
        out += "((";
        Node_(c.init.get());
        out += "; ";
        Node_(c.cond.get());
        out += "; ";
        Node_(c.post.get());
        out += "))";
        break;
      }
      case NodeKind::kCaseClause: {
        auto& c = static_cast<const CaseClause&>(*n);
        out += "case ";
        Node_(c.word.get());
        out += " in";
        for (auto& i : c.items) {
          out += " ";
          Node_(i.get());
        }
        out += " esac";
        break;
      }
      case NodeKind::kCaseItem: {
        auto& c = static_cast<const CaseItem&>(*n);
        for (size_t i = 0; i < c.patterns.size(); i++) {
          if (i > 0) out += " | ";
          Node_(c.patterns[i].get());
        }
        out += ") ";
        Stmts(c.stmts);
        out += " " + (c.op.empty() ? std::string(";;") : c.op);
        break;
      }
      case NodeKind::kDeclClause: {
        auto& d = static_cast<const DeclClause&>(*n);
        out += d.variant;
        for (auto& a : d.args) {
          out += " ";
          Node_(a.get());
        }
        break;
      }
      case NodeKind::kLetClause: {
        out += "let";
        for (auto& e : static_cast<const LetClause&>(*n).exprs) {
          out += " ";
          Node_(e.get());
        }
        break;
      }
      case NodeKind::kTimeClause: {
        auto& t = static_cast<const TimeClause&>(*n);
        out += t.posix ? "time -p" : "time";
        if (t.stmt) {
          out += " ";
          Node_(t.stmt.get());
        }
        break;
      }
      case NodeKind::kTestClause:
        out += "[[ ";
        Node_(static_cast<const TestClause&>(*n).x.get());
        out += " ]]";
        break;
      case NodeKind::kArithmCmd:
        out += "((";
        Node_(static_cast<const ArithmCmd&>(*n).x.get());
        out += "))";
        break;
      case NodeKind::kFuncDecl: {
        auto& f = static_cast<const FuncDecl&>(*n);
        if (f.reserved_word) out += "function ";
        out += f.name->value;
        if (f.parens || !f.reserved_word) out += "()";
        out += " ";
        Node_(f.body.get());
        break;
      }
      case NodeKind::kCoprocClause: {
        auto& c = static_cast<const CoprocClause&>(*n);
        out += "coproc ";
        if (c.name) {
          Node_(c.name.get());
          out += " ";
        }
        Node_(c.stmt.get());
        break;
      }
      case NodeKind::kAssign: {
        auto& a = static_cast<const Assign&>(*n);
        if (a.naked) {
          if (a.name) out += a.name->value;
          Node_(a.value.get());
          break;
        }
        out += a.name->value;
        if (a.index) {
          out += "[";
          Node_(a.index.get());
          out += "]";
        }
        out += a.append ? "+=" : "=";
        Node_(a.value.get());
        Node_(a.array.get());
        break;
      }
      case NodeKind::kArrayExpr: {
        auto& a = static_cast<const ArrayExpr&>(*n);
        out += "(";
        for (size_t i = 0; i < a.elems.size(); i++) {
          if (i > 0) out += " ";
          Node_(a.elems[i].get());
        }
        out += ")";
        break;
      }
      case NodeKind::kArrayElem: {
        auto& e = static_cast<const ArrayElem&>(*n);
        if (e.index) {
          out += "[";
          Node_(e.index.get());
          out += "]=";
        }
        Node_(e.value.get());
        break;
      }
      case NodeKind::kUnaryTest: {
        auto& u = static_cast<const UnaryTest&>(*n);
        out += u.op + " ";
        Node_(u.x.get());
        break;
      }
      case NodeKind::kBinaryTest: {
        auto& b = static_cast<const BinaryTest&>(*n);
        Node_(b.x.get());
        out += " " + b.op + " ";
        Node_(b.y.get());
        break;
      }
      case NodeKind::kParenTest:
        out += "( ";
        Node_(static_cast<const ParenTest&>(*n).x.get());
        out += " )";
        break;
      case NodeKind::kWord:
        for (auto& p : static_cast<const Word&>(*n).parts) Node_(p.get());
        break;
      case NodeKind::kLit:
        out += static_cast<const Lit&>(*n).value;
        break;
      case NodeKind::kSglQuoted: {
        auto& q = static_cast<const SglQuoted&>(*n);
        out += q.dollar ? "$'" : "'";
        out += q.value;
        out += "'";
        break;
      }
      case NodeKind::kDblQuoted: {
        auto& q = static_cast<const DblQuoted&>(*n);
        out += q.dollar ? "$\"" : "\"";
        for (auto& p : q.parts) Node_(p.get());
        if (!q.open) out += "\"";
        break;
      }
      case NodeKind::kParamExp:
        out += static_cast<const ParamExp&>(*n).source;
        break;
      case NodeKind::kCmdSubst: {
        auto& c = static_cast<const CmdSubst&>(*n);
        out += "$(";
        Stmts(c.stmts);
        out += ")";
        break;
      }
      case NodeKind::kArithmExp: {
        auto& a = static_cast<const ArithmExp&>(*n);
        out += a.bracket ? "$[" : "$((";
        Node_(a.x.get());
        out += a.bracket ? "]" : "))";
        break;
      }
      case NodeKind::kProcSubst: {
        auto& p = static_cast<const ProcSubst&>(*n);
        out += p.op;
        Stmts(p.stmts);
        out += ")";
        break;
      }
      case NodeKind::kBraceExp: {
        auto& b = static_cast<const BraceExp&>(*n);
        out += "{";
        for (size_t i = 0; i < b.elems.size(); i++) {
          if (i > 0) out += b.sequence ? ".." : ",";
          Node_(b.elems[i].get());
        }
        out += "}";
        break;
      }
      case NodeKind::kExtGlob: {
        auto& g = static_cast<const ExtGlob&>(*n);
        out += g.op + g.pattern + ")";
        break;
      }
    }
  }

 private:
  void Sep(bool& first) {
    if (!first) out += " ";
    first = false;
  }

  void Statement(const Stmt& s) {
    if (s.negated) out += "! ";
    bool first = true;
    if (s.cmd) {
      Node_(s.cmd.get());
      first = false;
    }
    for (auto& r : s.redirs) {
      Sep(first);
      Node_(r.get());
    }
    if (s.background) out += " &";
  }

  // Ends a list before a closing keyword: "; " unless the last statement already ends in "&",
  // as "{ a &; }" is not valid shell.
  void End(const StmtList& l) { out += !l.empty() && l.back()->background ? " " : "; "; }

  void Stmts(const StmtList& l) {
    for (size_t i = 0; i < l.size(); i++) {
      if (i > 0) out += l[i - 1]->background ? " " : "; ";
      Node_(l[i].get());
    }
  }
};

}  // namespace

std::string Print(const Node& node) {
  Printer p;
  p.Node_(&node);
  return std::move(p.out);
}

}  // namespace hov::shell::syntax
