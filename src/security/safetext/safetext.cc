#include "security/safetext/safetext.h"

#include <re2/re2.h>

#include "base/errors/panic.h"

namespace hov::safetext {

namespace sx = shell::syntax;
using sx::NodeKind;

MutatedArgs DeepCopyMutateStrings(std::span<const FmtArg> args,
                                  absl::FunctionRef<std::string(std::string_view)> f) {
  MutatedArgs out;
  out.args.reserve(args.size());
  for (const FmtArg& a : args) {
    if (a.vtable == nullptr || a.vtable->mutate_strings == nullptr) {
      out.args.push_back(a);
      continue;
    }
    auto copy = a.vtable->mutate_strings(a.value, f);
    if (copy == nullptr) {
      out.args.push_back(a);
      continue;
    }
    if (a.vtable->kind == strfmt::ArgKind::kString) {
      // Every text representation is copied into a std::string.
      out.args.push_back(strfmt::MakeArg(*static_cast<const std::string*>(copy.get())));
    } else {
      out.args.push_back(FmtArg{copy.get(), a.vtable});
    }
    out.holders.push_back(std::move(copy));
  }
  return out;
}

void SplitBracesInPlace(sx::File& file) {
  std::vector<sx::Word*> words;
  sx::Walk(static_cast<sx::Node&>(file), [&](sx::Node& n) {
    switch (n.kind) {
      case NodeKind::kCallExpr:
        for (auto& w : static_cast<sx::CallExpr&>(n).args) words.push_back(w.get());
        break;
      case NodeKind::kWordIter:
        for (auto& w : static_cast<sx::WordIter&>(n).items) words.push_back(w.get());
        break;
      case NodeKind::kArrayElem: {
        auto& e = static_cast<sx::ArrayElem&>(n);
        if (!e.index && e.value) words.push_back(e.value.get());
        break;
      }
      case NodeKind::kDeclClause:
        for (auto& a : static_cast<sx::DeclClause&>(n).args) {
          if (a->value) words.push_back(a->value.get());
        }
        break;
      case NodeKind::kRedirect: {
        auto& r = static_cast<sx::Redirect&>(n);
        if (r.word && r.op != "<<" && r.op != "<<-" && r.op != "<<<") words.push_back(r.word.get());
        break;
      }
      default:
        break;
    }
    return true;
  });
  for (sx::Word* w : words) sx::SplitBraces(*w);
}

namespace {

// How strictly an argument's text inside a literal is checked.
enum class Check {
  kNone,
  // Inside double quotes: no unescaped '?', '*' or '!', no trailing lone '\'.
  kQuoted,
  // Unquoted: also no unescaped '[', which opens a bracket glob just as '*' and '?' do. A
  // glob turns one word into as many words as there are matching files.
  kUnquoted,
};

bool CharCheck(std::string_view s, Check check) {
  bool esc = false;
  for (char c : s) {
    if (esc) {
      esc = false;
    } else if (c == '\\') {
      esc = true;
    } else if (c == '?' || c == '*' || c == '!' || (c == '[' && check == Check::kUnquoted)) {
      return false;
    }
  }
  return !esc;
}

bool VerifyStringsWithCheck(std::string_view t, std::string_view r, Check check);

std::pair<bool, bool> LeadingDashOf(std::vector<const sx::Node*> parts, bool dq);

std::pair<bool, bool> LeadingDashOf(std::vector<const sx::Node*> parts, bool dq) {
  for (size_t i = 0; i < parts.size(); i++) {
    const sx::Node* p = parts[i];
    switch (p->kind) {
      case NodeKind::kLit: {
        std::string_view v = static_cast<const sx::Lit*>(p)->value;
        std::string text;
        for (size_t k = 0; k < v.size(); k++) {
          if (!dq && v[k] == '\\' && k + 1 < v.size()) k++;
          text.push_back(v[k]);
        }
        if (text.empty()) continue;
        return {true, text[0] == '-'};
      }
      case NodeKind::kDblQuoted: {
        std::vector<const sx::Node*> inner;
        for (auto& in : static_cast<const sx::DblQuoted*>(p)->parts) inner.push_back(in.get());
        auto r = LeadingDashOf(std::move(inner), true);
        if (r.first) return r;
        continue;
      }
      case NodeKind::kSglQuoted: {
        auto* q = static_cast<const sx::SglQuoted*>(p);
        if (q->value.empty()) continue;
        return {true, q->value[0] == '-' || (q->dollar && q->value[0] == '\\')};
      }
      case NodeKind::kBraceExp: {
        for (auto& alt : static_cast<const sx::BraceExp*>(p)->elems) {
          std::vector<const sx::Node*> seq;
          for (auto& ap : alt->parts) seq.push_back(ap.get());
          seq.insert(seq.end(), parts.begin() + static_cast<ptrdiff_t>(i) + 1, parts.end());
          if (LeadingDashOf(std::move(seq), dq).second) return {true, true};
        }
        return {true, false};
      }
      default:
        continue;
    }
  }
  return {false, false};
}

class Comparer {
 public:
  bool Same(const sx::Node* a, const sx::Node* b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (a->kind != b->kind) return false;
    switch (a->kind) {
      case NodeKind::kFile: {
        auto &x = As<sx::File>(a), &y = As<sx::File>(b);
        return List(x.stmts, y.stmts) && List(x.last, y.last);
      }
      case NodeKind::kStmt: {
        auto &x = As<sx::Stmt>(a), &y = As<sx::Stmt>(b);
        return x.negated == y.negated && x.background == y.background &&
               x.coprocess == y.coprocess && Same(x.cmd.get(), y.cmd.get()) &&
               List(x.redirs, y.redirs) && List(x.comments, y.comments);
      }
      case NodeKind::kComment:
        return VerifyStrings(As<sx::Comment>(a).text, As<sx::Comment>(b).text, false);
      case NodeKind::kRedirect: {
        auto &x = As<sx::Redirect>(a), &y = As<sx::Redirect>(b);
        if (x.op != y.op || (x.n == nullptr) != (y.n == nullptr)) return false;
        if (x.n && !VerifyStrings(x.n->value, y.n->value, false)) return false;
        return Same(x.word.get(), y.word.get()) && Same(x.hdoc.get(), y.hdoc.get());
      }
      case NodeKind::kCallExpr: {
        auto &x = As<sx::CallExpr>(a), &y = As<sx::CallExpr>(b);
        if (x.args.size() != y.args.size() || !List(x.assigns, y.assigns) ||
            !List(x.args, y.args)) {
          return false;
        }
        for (size_t i = 1; i < x.args.size(); i++) {
          if (!Dash(*x.args[i]) && Dash(*y.args[i])) return false;
        }
        return true;
      }
      case NodeKind::kBinaryCmd: {
        auto &x = As<sx::BinaryCmd>(a), &y = As<sx::BinaryCmd>(b);
        return x.op == y.op && Same(x.x.get(), y.x.get()) && Same(x.y.get(), y.y.get());
      }
      case NodeKind::kSubshell: {
        auto &x = As<sx::Subshell>(a), &y = As<sx::Subshell>(b);
        return List(x.stmts, y.stmts) && List(x.last, y.last);
      }
      case NodeKind::kBlock: {
        auto &x = As<sx::Block>(a), &y = As<sx::Block>(b);
        return List(x.stmts, y.stmts) && List(x.last, y.last);
      }
      case NodeKind::kIfClause: {
        auto &x = As<sx::IfClause>(a), &y = As<sx::IfClause>(b);
        return x.is_else == y.is_else && List(x.cond, y.cond) && List(x.then, y.then) &&
               Same(x.else_branch.get(), y.else_branch.get()) && List(x.last, y.last);
      }
      case NodeKind::kWhileClause: {
        auto &x = As<sx::WhileClause>(a), &y = As<sx::WhileClause>(b);
        return x.until == y.until && List(x.cond, y.cond) && List(x.body, y.body);
      }
      case NodeKind::kForClause: {
        auto &x = As<sx::ForClause>(a), &y = As<sx::ForClause>(b);
        return x.select == y.select && Same(x.loop.get(), y.loop.get()) && List(x.body, y.body);
      }
      case NodeKind::kWordIter: {
        auto &x = As<sx::WordIter>(a), &y = As<sx::WordIter>(b);
        return x.in_list == y.in_list && VerifyStrings(x.name->value, y.name->value, false) &&
               List(x.items, y.items);
      }
      case NodeKind::kCStyleLoop: {
        auto &x = As<sx::CStyleLoop>(a), &y = As<sx::CStyleLoop>(b);
        return Same(x.init.get(), y.init.get()) && Same(x.cond.get(), y.cond.get()) &&
               Same(x.post.get(), y.post.get());
      }
      case NodeKind::kCaseClause: {
        auto &x = As<sx::CaseClause>(a), &y = As<sx::CaseClause>(b);
        return Same(x.word.get(), y.word.get()) && List(x.items, y.items);
      }
      case NodeKind::kCaseItem: {
        auto &x = As<sx::CaseItem>(a), &y = As<sx::CaseItem>(b);
        return x.op == y.op && List(x.patterns, y.patterns) && List(x.stmts, y.stmts);
      }
      case NodeKind::kDeclClause: {
        auto &x = As<sx::DeclClause>(a), &y = As<sx::DeclClause>(b);
        return x.variant == y.variant && List(x.args, y.args);
      }
      case NodeKind::kAssign: {
        auto &x = As<sx::Assign>(a), &y = As<sx::Assign>(b);
        if (x.append != y.append || x.naked != y.naked) return false;
        if ((x.name == nullptr) != (y.name == nullptr)) return false;
        if (x.name && !VerifyStrings(x.name->value, y.name->value, false)) return false;
        return Same(x.index.get(), y.index.get()) && Same(x.value.get(), y.value.get()) &&
               Same(x.array.get(), y.array.get());
      }
      case NodeKind::kArrayExpr:
        return List(As<sx::ArrayExpr>(a).elems, As<sx::ArrayExpr>(b).elems);
      case NodeKind::kArrayElem: {
        auto &x = As<sx::ArrayElem>(a), &y = As<sx::ArrayElem>(b);
        return Same(x.index.get(), y.index.get()) && Same(x.value.get(), y.value.get());
      }
      case NodeKind::kLetClause:
        return List(As<sx::LetClause>(a).exprs, As<sx::LetClause>(b).exprs);
      case NodeKind::kTimeClause: {
        auto &x = As<sx::TimeClause>(a), &y = As<sx::TimeClause>(b);
        return x.posix == y.posix && Same(x.stmt.get(), y.stmt.get());
      }
      case NodeKind::kTestClause:
        return Same(As<sx::TestClause>(a).x.get(), As<sx::TestClause>(b).x.get());
      case NodeKind::kArithmCmd:
        return Same(As<sx::ArithmCmd>(a).x.get(), As<sx::ArithmCmd>(b).x.get());
      case NodeKind::kFuncDecl: {
        auto &x = As<sx::FuncDecl>(a), &y = As<sx::FuncDecl>(b);
        return x.reserved_word == y.reserved_word &&
               VerifyStrings(x.name->value, y.name->value, false) &&
               Same(x.body.get(), y.body.get());
      }
      case NodeKind::kCoprocClause: {
        auto &x = As<sx::CoprocClause>(a), &y = As<sx::CoprocClause>(b);
        return Same(x.name.get(), y.name.get()) && Same(x.stmt.get(), y.stmt.get());
      }
      case NodeKind::kUnaryTest: {
        auto &x = As<sx::UnaryTest>(a), &y = As<sx::UnaryTest>(b);
        return x.op == y.op && Same(x.x.get(), y.x.get());
      }
      case NodeKind::kBinaryTest: {
        auto &x = As<sx::BinaryTest>(a), &y = As<sx::BinaryTest>(b);
        return x.op == y.op && Same(x.x.get(), y.x.get()) && Same(x.y.get(), y.y.get());
      }
      case NodeKind::kParenTest:
        return Same(As<sx::ParenTest>(a).x.get(), As<sx::ParenTest>(b).x.get());
      case NodeKind::kWord:
        return List(As<sx::Word>(a).parts, As<sx::Word>(b).parts);
      case NodeKind::kLit:  // literal parts inside double quotes are compared below
        return VerifyStringsWithCheck(As<sx::Lit>(a).value, As<sx::Lit>(b).value, Check::kUnquoted);
      case NodeKind::kSglQuoted: {
        auto &x = As<sx::SglQuoted>(a), &y = As<sx::SglQuoted>(b);
        return x.dollar == y.dollar && VerifyStrings(x.value, y.value, false);
      }
      case NodeKind::kDblQuoted: {
        auto &x = As<sx::DblQuoted>(a), &y = As<sx::DblQuoted>(b);
        if (x.dollar != y.dollar || x.parts.size() != y.parts.size()) return false;
        for (size_t i = 0; i < x.parts.size(); i++) {
          const sx::Node *p = x.parts[i].get(), *q = y.parts[i].get();
          if (p->kind == NodeKind::kLit && q->kind == NodeKind::kLit) {
            if (!VerifyStringsWithCheck(As<sx::Lit>(p).value, As<sx::Lit>(q).value, Check::kQuoted)) {
              return false;
            }
          } else if (!Same(p, q)) {
            return false;
          }
        }
        return true;
      }
      case NodeKind::kParamExp: {
        auto &x = As<sx::ParamExp>(a), &y = As<sx::ParamExp>(b);
        return x.short_form == y.short_form && x.excl == y.excl && x.length == y.length &&
               x.param == y.param && x.names == y.names && x.slice == y.slice &&
               x.repl == y.repl && x.repl_op == y.repl_op && x.op == y.op &&
               Same(x.index.get(), y.index.get()) && Same(x.offset.get(), y.offset.get()) &&
               Same(x.slice_len.get(), y.slice_len.get()) && Same(x.orig.get(), y.orig.get()) &&
               Same(x.with.get(), y.with.get()) && Same(x.exp.get(), y.exp.get());
      }
      case NodeKind::kCmdSubst: {
        auto &x = As<sx::CmdSubst>(a), &y = As<sx::CmdSubst>(b);
        return x.backquotes == y.backquotes && List(x.stmts, y.stmts) && List(x.last, y.last);
      }
      case NodeKind::kArithmExp: {
        auto &x = As<sx::ArithmExp>(a), &y = As<sx::ArithmExp>(b);
        return x.bracket == y.bracket && Same(x.x.get(), y.x.get());
      }
      case NodeKind::kProcSubst: {
        auto &x = As<sx::ProcSubst>(a), &y = As<sx::ProcSubst>(b);
        return x.op == y.op && List(x.stmts, y.stmts) && List(x.last, y.last);
      }
      case NodeKind::kBraceExp: {
        auto &x = As<sx::BraceExp>(a), &y = As<sx::BraceExp>(b);
        return x.sequence == y.sequence && List(x.elems, y.elems);
      }
      case NodeKind::kExtGlob: {
        auto &x = As<sx::ExtGlob>(a), &y = As<sx::ExtGlob>(b);
        return x.op == y.op && x.pattern == y.pattern;
      }
    }
    return false;
  }

 private:
  template <class T>
  static const T& As(const sx::Node* n) {
    return static_cast<const T&>(*n);
  }

  template <class T>
  bool List(const std::vector<sx::Ptr<T>>& a, const std::vector<sx::Ptr<T>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      if (!Same(a[i].get(), b[i].get())) return false;
    }
    return true;
  }

  static bool Dash(const sx::Word& w) {
    std::vector<const sx::Node*> parts;
    for (auto& p : w.parts) parts.push_back(p.get());
    return LeadingDashOf(std::move(parts), false).second;
  }
};

const RE2& FormatRewrite() {
  static const RE2* re = new RE2(R"(([^%]|^)%([+-0 #]*)(\d*\.\d*)(s|v))");
  return *re;
}

}  // namespace

std::pair<bool, bool> LeadingDash(std::span<const sx::Node* const> parts, bool in_double_quotes) {
  return LeadingDashOf(std::vector<const sx::Node*>(parts.begin(), parts.end()), in_double_quotes);
}

bool VerifyStrings(std::string_view t, std::string_view r, bool char_check) {
  return VerifyStringsWithCheck(t, r, char_check ? Check::kQuoted : Check::kNone);
}

namespace {

bool VerifyStringsWithCheck(std::string_view t, std::string_view r, Check check) {
  if (t.find(kReplaceable) == std::string_view::npos) return t == r;
  std::string pattern = "(?s)";
  int groups = 0;
  size_t start = 0;
  while (true) {
    size_t m = t.find(kReplaceable, start);
    std::string_view chunk = t.substr(start, m == std::string_view::npos ? t.npos : m - start);
    pattern += RE2::QuoteMeta(re2::StringPiece(chunk.data(), chunk.size()));
    if (m == std::string_view::npos) break;
    pattern += "(.*)";
    groups++;
    start = m + kReplaceable.size();
  }
  RE2 re(pattern, RE2::Latin1);
  if (!re.ok()) return false;
  std::vector<re2::StringPiece> caps(groups);
  std::vector<RE2::Arg> args(groups);
  std::vector<const RE2::Arg*> argp(groups);
  for (int i = 0; i < groups; i++) {
    args[i] = RE2::Arg(&caps[i]);
    argp[i] = &args[i];
  }
  if (!RE2::FullMatchN(re2::StringPiece(r.data(), r.size()), re, argp.data(), groups)) {
    return false;
  }
  if (check == Check::kNone) return true;
  for (auto c : caps) {
    if (!CharCheck(std::string_view(c.data(), c.size()), check)) return false;
  }
  return true;
}

}  // namespace

bool TreesMatch(const sx::Node& tmpl, const sx::Node& result) {
  return Comparer().Same(&tmpl, &result);
}

Result<std::string> SprintfLangV(std::string_view format, Dialect dialect,
                                 std::span<const FmtArg> args) {
  if (dialect == Dialect::kAuto || static_cast<int>(dialect) > static_cast<int>(Dialect::kAuto)) {
    PanicNow("safetext: automatic or unknown shell dialect");
  }
  MutatedArgs tmpl_args =
      DeepCopyMutateStrings(args, [](std::string_view) { return std::string(kReplaceable); });
  std::string tmpl_format(format);
  RE2::GlobalReplace(&tmpl_format, FormatRewrite(), R"(\1%\2\4)");
  std::string tmpl_text = SprintfV(tmpl_format, tmpl_args.args);

  sx::ParseOptions opts;
  opts.keep_comments = true;
  opts.dialect = dialect;
  opts.name = "template.sh";
  auto tmpl_tree = sx::Parse(tmpl_text, opts);
  if (!tmpl_tree.ok()) {
    return Errorf("%w: %w", Error(ErrInvalidShellTemplate), tmpl_tree.error());
  }
  std::string result = SprintfV(format, args);
  auto result_tree = sx::Parse(result, opts);
  if (!result_tree.ok()) return Error(ErrShellInjectionDetected);
  SplitBracesInPlace(*tmpl_tree.value());
  SplitBracesInPlace(*result_tree.value());
  if (!TreesMatch(*tmpl_tree.value(), *result_tree.value())) {
    return Error(ErrShellInjectionDetected);
  }
  return result;
}

}  // namespace hov::safetext
