// A hand-written recursive-descent parser for Bash. Lexing in Bash depends on where the parser
// is (a reserved word only counts at the start of a command, a ')' ends a case pattern, heredoc
// bodies start after the next newline), so the parser reads characters directly instead of a
// token stream.
#include <cstring>
#include <initializer_list>

#include "base/strfmt/strfmt.h"
#include "shell/syntax/syntax.h"

namespace hov::shell::syntax {

std::string ParseError::Message() const {
  if (name_.empty()) return Sprintf("%d:%d: %s", line_, col_, message_);
  return Sprintf("%s:%d:%d: %s", name_, line_, col_, message_);
}

namespace {

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Characters that end an unquoted word.
bool IsMeta(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' ||
         c == '>' || c == '(' || c == ')';
}

bool IsValidName(std::string_view s) {
  if (s.empty() || !IsNameStart(s[0])) return false;
  for (char c : s) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

template <class T>
Ptr<T> Make(uint32_t pos) {
  auto n = MakeNode<T>();
  n->pos = pos;
  return n;
}

class Parser {
 public:
  Parser(std::string_view src, const ParseOptions& opts, uint32_t base = 0)
      : src_(src), end_(src.size()), opts_(opts), base_(base) {}

  Result<std::unique_ptr<File>> Run() {
    auto f = Make<File>(Pos());
    f->name = opts_.name;
    ParseStmts(f->stmts, &f->last, {}, false, false);
    if (!err_ && p_ < end_) Fail(Sprintf("unexpected %q", TokenAt()));
    // Heredocs still open at the end of the input get empty bodies (Bash only warns).
    if (!err_ && !pending_.empty()) ReadHeredocs();
    if (err_) return err_;
    f->end = Pos();
    return std::unique_ptr<File>(f.release());
  }

  // For nested parsers (backquotes): positions are offset by the outer position.
  Error ParseInto(StmtList& out, std::vector<Ptr<Comment>>* last) {
    ParseStmts(out, last, {}, false, false);
    if (!err_ && p_ < end_) Fail(Sprintf("unexpected %q", TokenAt()));
    return err_;
  }

 private:
  struct Heredoc {
    Redirect* r;
    std::string delim;
    bool quoted;
    bool strip_tabs;
  };

  // ---- character helpers ----------------------------------------------------------------------
  bool Eof() const { return p_ >= end_; }
  char Cur() const { return p_ < end_ ? src_[p_] : '\0'; }
  char At(size_t k) const { return p_ + k < end_ ? src_[p_ + k] : '\0'; }
  bool Has(std::string_view s) const {
    return p_ + s.size() <= end_ && src_.substr(p_, s.size()) == s;
  }
  uint32_t Pos() const { return base_ + static_cast<uint32_t>(p_); }

  std::string TokenAt() const {
    if (Eof()) return "EOF";
    size_t e = p_;
    if (IsMeta(src_[e])) {
      e++;
      while (e < end_ && e < p_ + 3 &&
             (src_[e] == ';' || src_[e] == '&' || src_[e] == '|' || src_[e] == '>' ||
              src_[e] == '<')) {
        e++;
      }
    } else {
      while (e < end_ && !IsMeta(src_[e])) e++;
    }
    return std::string(src_.substr(p_, e - p_));
  }

  void Fail(std::string msg) { FailAt(p_, std::move(msg)); }
  void FailAt(size_t at, std::string msg) {
    if (err_) return;
    int line = 1, col = 1;
    for (size_t i = 0; i < at && i < src_.size(); i++) {
      if (src_[i] == '\n') {
        line++;
        col = 1;
      } else {
        col++;
      }
    }
    err_ = MakeError<ParseError>(opts_.name, line, col, std::move(msg));
  }

  // Skips blanks and line continuations.
  void SkipBlanks() {
    while (!Eof()) {
      if (IsBlank(Cur())) {
        p_++;
      } else if (Cur() == '\\' && At(1) == '\n') {
        p_ += 2;
      } else {
        break;
      }
    }
  }

  void ReadComment() {
    size_t start = p_;
    while (!Eof() && Cur() != '\n') p_++;
    if (opts_.keep_comments) {
      auto c = Make<Comment>(base_ + start);
      c->text = std::string(src_.substr(start + 1, p_ - start - 1));
      c->end = Pos();
      comments_.push_back(std::move(c));
    }
  }

  void ConsumeNewline() {
    p_++;
    if (!pending_.empty()) ReadHeredocs();
  }

  // Skips blanks, newlines and comments.
  void SkipSpace() {
    while (!err_) {
      SkipBlanks();
      if (Cur() == '\n') {
        ConsumeNewline();
      } else if (Cur() == '#') {
        ReadComment();
      } else {
        break;
      }
    }
  }

  // The word at p_ when it is a reserved word candidate (ends at a meta character).
  std::string_view WordAhead() const {
    size_t e = p_;
    while (e < end_ && !IsMeta(src_[e])) e++;
    return src_.substr(p_, e - p_);
  }
  bool AtReserved(std::string_view w) const {
    if (!Has(w)) return false;
    size_t e = p_ + w.size();
    if (e >= end_) return true;
    char c = src_[e];
    if (w == "{" || w == "}" || w == "!" || w == "[[" || w == "]]") {
      return IsBlank(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == ')' || c == '(' ||
             c == '<' || c == '>';
    }
    return IsMeta(c);
  }
  bool AtAnyReserved(std::initializer_list<std::string_view> ws) const {
    for (auto w : ws) {
      if (AtReserved(w)) return true;
    }
    return false;
  }

  // ---- statement lists ------------------------------------------------------------------------

  // Parses statements until EOF, a stop word (at command position), ')' when `rparen`, or a case
  // item terminator when `in_case`.
  void ParseStmts(StmtList& out, std::vector<Ptr<Comment>>* last,
                  std::initializer_list<std::string_view> stops, bool rparen, bool in_case) {
    while (!err_) {
      SkipSpace();
      if (err_ || Eof()) break;
      if (rparen && Cur() == ')') break;
      if (in_case && (Has(";;") || Has(";&") || AtReserved("esac"))) break;
      bool stop = false;
      for (auto w : stops) {
        if (AtReserved(w)) stop = true;
      }
      if (stop) break;
      auto s = ParseAndOr();
      if (err_) return;
      if (!s) {
        Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
        return;
      }
      SkipBlanks();
      if (Cur() == ';' && At(1) != ';' && At(1) != '&') {
        p_++;
      } else if (Cur() == '&' && At(1) != '&' && At(1) != '>') {
        s->background = true;
        p_++;
      } else if (Eof() || Cur() == '\n' || Cur() == '#' || (rparen && Cur() == ')') ||
                 (in_case && (Has(";;") || Has(";&")))) {
        // the loop handles it
      } else {
        bool stop_word = false;
        for (auto w : stops) {
          if (AtReserved(w)) stop_word = true;
        }
        // "{ a; }" needs the separator; a stop word right after a command is an argument, so
        // only a closing keyword that the command itself could not take reaches here.
        if (!stop_word) {
          Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
          return;
        }
      }
      s->end = std::max(s->end, Pos());
      out.push_back(std::move(s));
    }
    if (last != nullptr && opts_.keep_comments) {
      for (auto& c : comments_) last->push_back(std::move(c));
      comments_.clear();
    }
  }

  Ptr<Stmt> Wrap(Ptr<Stmt> x, std::string op, Ptr<Stmt> y) {
    auto b = Make<BinaryCmd>(x->pos);
    b->op = std::move(op);
    b->end = y->end;
    auto s = Make<Stmt>(x->pos);
    s->end = y->end;
    s->comments = std::move(x->comments);
    b->x = std::move(x);
    b->y = std::move(y);
    s->cmd = std::move(b);
    return s;
  }

  Ptr<Stmt> ParseAndOr() {
    auto left = ParsePipeline();
    if (!left || err_) return left;
    while (!err_) {
      SkipBlanks();
      std::string op;
      if (Has("&&")) {
        op = "&&";
      } else if (Has("||")) {
        op = "||";
      } else {
        break;
      }
      p_ += 2;
      SkipSpace();
      auto right = ParsePipeline();
      if (err_) return nullptr;
      if (!right) {
        Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
        return nullptr;
      }
      left = Wrap(std::move(left), op, std::move(right));
    }
    return left;
  }

  Ptr<Stmt> ParsePipeline() {
    SkipBlanks();
    bool negated = false;
    size_t start = p_;
    while (AtReserved("!")) {
      negated = true;
      p_++;
      SkipBlanks();
    }
    auto left = ParseCommand();
    if (err_) return nullptr;
    if (!left) {
      if (negated) {
        Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
      }
      return nullptr;
    }
    while (!err_) {
      SkipBlanks();
      if (Cur() != '|' || At(1) == '|') break;
      std::string op = At(1) == '&' ? "|&" : "|";
      p_ += op.size();
      SkipSpace();
      // '!' negates a whole pipeline, so Bash accepts it only at the start of one.
      if (AtReserved("!")) {
        Fail("syntax error near unexpected token `!'");
        return nullptr;
      }
      auto right = ParseCommand();
      if (err_) return nullptr;
      if (!right) {
        Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
        return nullptr;
      }
      left = Wrap(std::move(left), op, std::move(right));
    }
    if (negated) {
      left->negated = true;
      left->pos = base_ + start;
    }
    return left;
  }

  // ---- commands -------------------------------------------------------------------------------

  bool AtRedirect() const {
    size_t i = p_;
    while (i < end_ && IsDigit(src_[i])) i++;
    if (i >= end_) return false;
    char c = src_[i];
    if (c == '&' && i == p_) return i + 1 < end_ && src_[i + 1] == '>';
    if (c != '<' && c != '>') return false;
    if (i + 1 < end_ && src_[i + 1] == '(') return false;  // process substitution
    return true;
  }

  void TakeComments(Stmt& s) {
    if (!opts_.keep_comments || comments_.empty()) return;
    for (auto& c : comments_) s.comments.push_back(std::move(c));
    comments_.clear();
  }

  Ptr<Stmt> ParseCommand() {
    SkipBlanks();
    if (Eof()) return nullptr;
    char c = Cur();
    if (c == ';' || c == '|' || c == ')' || c == '\n' || (c == '&' && At(1) != '>')) {
      return nullptr;
    }
    auto s = Make<Stmt>(Pos());
    TakeComments(*s);
    Ptr<Node> cmd;
    bool compound = true;
    if (Has("((")) {
      cmd = ParseArithmCmdOrSubshell();
    } else if (c == '(') {
      cmd = ParseSubshell();
    } else if (AtReserved("{")) {
      cmd = ParseBlock();
    } else if (AtReserved("if")) {
      cmd = ParseIf(false);
    } else if (AtReserved("while") || AtReserved("until")) {
      cmd = ParseWhile();
    } else if (AtReserved("for") || AtReserved("select")) {
      cmd = ParseFor();
    } else if (AtReserved("case")) {
      cmd = ParseCase();
    } else if (AtReserved("[[")) {
      cmd = ParseTest();
    } else if (AtReserved("function")) {
      cmd = ParseFunction();
    } else if (AtReserved("time")) {
      cmd = ParseTime();
      compound = false;
    } else if (AtReserved("coproc")) {
      cmd = ParseCoproc();
      compound = false;
    } else if (AtAnyReserved({"then", "elif", "else", "fi", "do", "done", "esac", "}", "in"})) {
      Fail(Sprintf("syntax error near unexpected token %q", std::string(WordAhead())));
      return nullptr;
    } else {
      compound = false;
      cmd = ParseSimple(*s);
    }
    if (err_) return nullptr;
    if (compound) {
      while (!err_) {
        SkipBlanks();
        if (!AtRedirect()) break;
        auto r = ParseRedirect();
        if (r) s->redirs.push_back(std::move(r));
      }
      if (err_) return nullptr;
    }
    if (!cmd && s->redirs.empty()) return nullptr;
    s->cmd = std::move(cmd);
    s->end = Pos();
    return s;
  }

  // A simple command, a function declaration "name()", a declaration builtin or let.
  Ptr<Node> ParseSimple(Stmt& s) {
    auto call = Make<CallExpr>(Pos());
    Ptr<DeclClause> decl;
    Ptr<LetClause> let;
    while (!err_) {
      SkipBlanks();
      if (Eof()) break;
      char c = Cur();
      if (c == '#') break;
      if (AtRedirect()) {
        auto r = ParseRedirect();
        if (r) s.redirs.push_back(std::move(r));
        continue;
      }
      if (IsMeta(c) && !((c == '<' || c == '>') && At(1) == '(')) break;
      if (decl) {
        if (auto a = TryAssign()) {
          decl->args.push_back(std::move(a));
          continue;
        }
        if (err_) break;
        auto w = ReadWord();
        if (!w) break;
        auto a = Make<Assign>(w->pos);
        a->naked = true;
        a->end = w->end;
        if (w->parts.size() == 1 && w->parts[0]->kind == NodeKind::kLit &&
            IsValidName(static_cast<Lit&>(*w->parts[0]).value)) {
          auto name = Make<Lit>(w->pos);
          name->value = static_cast<Lit&>(*w->parts[0]).value;
          name->end = w->end;
          a->name = std::move(name);
        } else {
          a->value = std::move(w);
        }
        decl->args.push_back(std::move(a));
        continue;
      }
      if (call->args.empty() && !let) {
        if (auto a = TryAssign()) {
          call->assigns.push_back(std::move(a));
          continue;
        }
        if (err_) break;
      }
      auto w = ReadWord();
      if (err_) break;
      if (!w) {
        Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
        break;
      }
      if (let) {
        let->exprs.push_back(std::move(w));
        continue;
      }
      if (call->args.empty() && call->assigns.empty() && w->parts.size() == 1 &&
          w->parts[0]->kind == NodeKind::kLit) {
        const std::string& v = static_cast<Lit&>(*w->parts[0]).value;
        size_t save = p_;
        SkipBlanks();
        if (Cur() == '(') {
          size_t q = p_ + 1;
          while (q < end_ && IsBlank(src_[q])) q++;
          if (q < end_ && src_[q] == ')') {
            p_ = q + 1;
            return ParseFunctionBody(w->pos, v, false, true);
          }
        }
        p_ = save;
        if (v == "declare" || v == "local" || v == "export" || v == "readonly" || v == "typeset" ||
            v == "nameref") {
          decl = Make<DeclClause>(w->pos);
          decl->variant = v;
          continue;
        }
        if (v == "let") {
          let = Make<LetClause>(w->pos);
          continue;
        }
      }
      call->args.push_back(std::move(w));
    }
    if (err_) return nullptr;
    if (decl) {
      decl->end = Pos();
      return decl;
    }
    if (let) {
      let->end = Pos();
      return let;
    }
    if (call->args.empty() && call->assigns.empty()) return nullptr;
    call->end = Pos();
    return call;
  }

  // NAME=value, NAME+=value, NAME[i]=value, NAME=( ... ).
  Ptr<Assign> TryAssign() {
    if (!IsNameStart(Cur())) return nullptr;
    size_t i = p_;
    while (i < end_ && IsNameChar(src_[i])) i++;
    size_t name_end = i;
    size_t save = p_;
    // The index is only read for keeps once this is known to be an assignment, so that a word
    // like "a[$(cat <<E)]" leaves no heredoc behind pointing into a dropped tree.
    size_t index_from = 0, index_to = 0;
    std::vector<Heredoc> pending = pending_;
    if (i < end_ && src_[i] == '[') {
      p_ = index_from = i + 1;
      Extent([&] { return ArithmText("]"); });
      if (err_) return nullptr;
      if (Cur() != ']') {
        // Not an assignment after all ("a[" as a word).
        p_ = save;
        pending_ = std::move(pending);
        return nullptr;
      }
      index_to = p_;
      i = p_ + 1;
      p_ = save;
    }
    bool append = false;
    if (i < end_ && src_[i] == '+' && i + 1 < end_ && src_[i + 1] == '=') {
      append = true;
      i += 2;
    } else if (i < end_ && src_[i] == '=') {
      i++;
    } else {
      // The text is read again as a word, which opens its heredocs again.
      pending_ = std::move(pending);
      return nullptr;
    }
    auto a = Make<Assign>(Pos());
    a->append = append;
    a->name = Make<Lit>(Pos());
    a->name->value = std::string(src_.substr(p_, name_end - p_));
    a->name->end = base_ + static_cast<uint32_t>(name_end);
    if (index_to > 0) {
      a->index = Reread(index_from, index_to);
      if (err_) return nullptr;
    }
    p_ = i;
    if (Cur() == '(') {
      a->array = ParseArrayExpr();
    } else if (!Eof() && !IsMeta(Cur())) {
      a->value = ReadWord();
    } else if ((Cur() == '<' || Cur() == '>') && At(1) == '(') {
      a->value = ReadWord();
    }
    a->end = Pos();
    return a;
  }

  Ptr<ArrayExpr> ParseArrayExpr() {
    auto arr = Make<ArrayExpr>(Pos());
    p_++;  // (
    while (!err_) {
      SkipSpace();
      if (Eof()) {
        Fail("reached EOF without matching ( with )");
        return nullptr;
      }
      if (Cur() == ')') {
        p_++;
        break;
      }
      auto e = Make<ArrayElem>(Pos());
      if (Cur() == '[') {
        size_t save = p_;
        size_t from = ++p_;
        std::vector<Heredoc> pending = pending_;
        Extent([&] { return ArithmText("]"); });
        if (err_) return nullptr;
        if (Cur() == ']' && At(1) == '=') {
          e->index = Reread(from, p_);
          if (err_) return nullptr;
          p_ += 2;
          if (!Eof() && !IsMeta(Cur())) e->value = ReadWord();
        } else {
          p_ = save;
          pending_ = std::move(pending);  // read again as a word
        }
      }
      if (!e->index) {
        e->value = ReadWord();
        if (!e->value) {
          Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
          return nullptr;
        }
      }
      e->end = Pos();
      arr->elems.push_back(std::move(e));
    }
    arr->end = Pos();
    return arr;
  }

  Ptr<Redirect> ParseRedirect() {
    auto r = Make<Redirect>(Pos());
    if (IsDigit(Cur())) {
      auto n = Make<Lit>(Pos());
      while (IsDigit(Cur())) n->value.push_back(src_[p_++]);
      n->end = Pos();
      r->n = std::move(n);
    }
    static constexpr std::string_view kOps[] = {"&>>", "&>", "<<<", "<<-", "<<", "<&",
                                                "<>",  "<",  ">>",  ">&",  ">|", ">"};
    for (auto op : kOps) {
      if (Has(op)) {
        r->op = std::string(op);
        p_ += op.size();
        break;
      }
    }
    SkipBlanks();
    if (Eof() || (IsMeta(Cur()) && !((Cur() == '<' || Cur() == '>') && At(1) == '('))) {
      Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
      return nullptr;
    }
    r->word = ReadWord();
    if (err_) return nullptr;
    if (!r->word) {
      Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
      return nullptr;
    }
    r->end = Pos();
    if (r->op == "<<" || r->op == "<<-") {
      Heredoc h{r.get(), "", false, r->op == "<<-"};
      // The delimiter is the word with quotes removed; any quoting disables expansions.
      std::string_view raw = src_.substr(r->word->pos - base_, r->word->end - r->word->pos);
      for (size_t i = 0; i < raw.size(); i++) {
        char c = raw[i];
        if (c == '\'' || c == '"') {
          h.quoted = true;
        } else if (c == '\\') {
          h.quoted = true;
          if (i + 1 < raw.size()) h.delim.push_back(raw[++i]);
        } else if (c == '$' && i + 1 < raw.size() && (raw[i + 1] == '\'' || raw[i + 1] == '"')) {
          // $'x' and $"x" delimiters
        } else {
          h.delim.push_back(c);
        }
      }
      pending_.push_back(std::move(h));
    }
    return r;
  }

  void ReadHeredocs() {
    std::vector<Heredoc> hs = std::move(pending_);
    pending_.clear();
    for (auto& h : hs) {
      size_t body_start = p_;
      size_t body_end = end_;
      size_t next = end_;
      size_t line = p_;
      while (line < end_) {
        size_t nl = src_.find('\n', line);
        size_t le = nl == std::string_view::npos || nl > end_ ? end_ : nl;
        size_t ls = line;
        if (h.strip_tabs) {
          while (ls < le && src_[ls] == '\t') ls++;
        }
        if (src_.substr(ls, le - ls) == h.delim) {
          body_end = line;
          next = le < end_ ? le + 1 : end_;
          break;
        }
        line = le < end_ ? le + 1 : end_;
      }
      // Bash only warns about a heredoc that runs to the end of the input.
      auto w = Make<Word>(base_ + static_cast<uint32_t>(body_start));
      if (body_end > body_start) {
        if (h.quoted) {
          auto lit = Make<Lit>(base_ + static_cast<uint32_t>(body_start));
          lit->value = std::string(src_.substr(body_start, body_end - body_start));
          lit->end = base_ + static_cast<uint32_t>(body_end);
          w->parts.push_back(std::move(lit));
        } else {
          size_t save_end = end_;
          end_ = body_end;
          p_ = body_start;
          ReadParts(w->parts, Mode::kHeredoc, "");
          end_ = save_end;
        }
      }
      w->end = base_ + static_cast<uint32_t>(body_end);
      h.r->hdoc = std::move(w);
      p_ = next;
      if (err_) return;
    }
  }

  // ---- compound commands ----------------------------------------------------------------------

  bool Expect(std::string_view w) {
    SkipSpace();
    if (err_) return false;
    if (!AtReserved(w)) {
      Fail(Sprintf("syntax error near unexpected token %q (expected %q)", TokenAt(),
                   std::string(w)));
      return false;
    }
    p_ += w.size();
    return true;
  }

  bool NonEmpty(const StmtList& l) {
    if (err_) return false;
    if (l.empty()) {
      Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
      return false;
    }
    return true;
  }

  Ptr<Node> ParseSubshell() {
    auto n = Make<Subshell>(Pos());
    p_++;
    ParseStmts(n->stmts, &n->last, {}, true, false);
    if (!NonEmpty(n->stmts)) return nullptr;
    if (Cur() != ')') {
      Fail("reached EOF without matching ( with )");
      return nullptr;
    }
    p_++;
    n->end = Pos();
    return n;
  }

  Ptr<Node> ParseArithmCmdOrSubshell() {
    size_t save = p_;
    auto n = Make<ArithmCmd>(Pos());
    p_ += 2;
    size_t from = p_;
    std::vector<Heredoc> pending = pending_;
    if (Extent([&] { return ArithmText("))") && Has("))"); })) {
      n->x = Reread(from, p_);
      if (err_) return nullptr;
      p_ += 2;
      n->end = Pos();
      return n;
    }
    err_ = Error();
    p_ = save;
    pending_ = std::move(pending);
    return ParseSubshell();
  }

  Ptr<Node> ParseBlock() {
    auto n = Make<Block>(Pos());
    p_++;
    ParseStmts(n->stmts, &n->last, {"}"}, false, false);
    if (!NonEmpty(n->stmts)) return nullptr;
    if (!Expect("}")) return nullptr;
    n->end = Pos();
    return n;
  }

  Ptr<IfClause> ParseIf(bool elif) {
    auto n = Make<IfClause>(Pos());
    p_ += elif ? 4 : 2;
    ParseStmts(n->cond, nullptr, {"then"}, false, false);
    if (!NonEmpty(n->cond) || !Expect("then")) return nullptr;
    ParseStmts(n->then, nullptr, {"elif", "else", "fi"}, false, false);
    if (!NonEmpty(n->then)) return nullptr;
    SkipSpace();
    if (AtReserved("elif")) {
      n->else_branch = ParseIf(true);
      if (err_) return nullptr;
      n->end = n->else_branch->end;
      return n;  // the innermost if consumed "fi"
    }
    if (AtReserved("else")) {
      auto e = Make<IfClause>(Pos());
      e->is_else = true;
      p_ += 4;
      ParseStmts(e->then, &e->last, {"fi"}, false, false);
      if (!NonEmpty(e->then)) return nullptr;
      n->else_branch = std::move(e);
    }
    if (!Expect("fi")) return nullptr;
    n->end = Pos();
    if (n->else_branch) n->else_branch->end = n->end;
    return n;
  }

  Ptr<Node> ParseWhile() {
    auto n = Make<WhileClause>(Pos());
    n->until = Has("until");
    p_ += 5;
    ParseStmts(n->cond, nullptr, {"do"}, false, false);
    if (!NonEmpty(n->cond) || !Expect("do")) return nullptr;
    ParseStmts(n->body, nullptr, {"done"}, false, false);
    if (!NonEmpty(n->body) || !Expect("done")) return nullptr;
    n->end = Pos();
    return n;
  }

  Ptr<Node> ParseFor() {
    auto n = Make<ForClause>(Pos());
    n->select = Has("select");
    p_ += n->select ? 6 : 3;
    SkipBlanks();
    if (!n->select && Has("((")) {
      auto loop = Make<CStyleLoop>(Pos());
      p_ += 2;
      loop->init = ReadArithm(";");
      if (err_ || Cur() != ';') return FailNull("expected ; in arithmetic for loop");
      p_++;
      loop->cond = ReadArithm(";");
      if (err_ || Cur() != ';') return FailNull("expected ; in arithmetic for loop");
      p_++;
      loop->post = ReadArithm("))");
      if (err_ || !Has("))")) return FailNull("expected )) to end the arithmetic for loop");
      p_ += 2;
      loop->end = Pos();
      n->loop = std::move(loop);
      SkipBlanks();
      if (Cur() == ';') p_++;
    } else {
      auto it = Make<WordIter>(Pos());
      std::string_view name = WordAhead();
      if (!IsValidName(name)) {
        Fail(Sprintf("syntax error: bad for loop variable %q", std::string(name)));
        return nullptr;
      }
      it->name = Make<Lit>(Pos());
      it->name->value = std::string(name);
      p_ += name.size();
      it->name->end = Pos();
      SkipSpace();
      if (AtReserved("in")) {
        it->in_list = true;
        p_ += 2;
        while (!err_) {
          SkipBlanks();
          if (Eof() || Cur() == '\n' || Cur() == ';' || Cur() == '#') break;
          auto w = ReadWord();
          if (!w) {
            Fail(Sprintf("syntax error near unexpected token %q", TokenAt()));
            return nullptr;
          }
          it->items.push_back(std::move(w));
        }
        if (err_) return nullptr;
        if (Cur() == ';') p_++;
      } else if (Cur() == ';') {
        p_++;
      }
      it->end = Pos();
      n->loop = std::move(it);
    }
    if (!Expect("do")) return nullptr;
    ParseStmts(n->body, nullptr, {"done"}, false, false);
    if (!NonEmpty(n->body) || !Expect("done")) return nullptr;
    n->end = Pos();
    return n;
  }

  Ptr<Node> FailNull(std::string msg) {
    Fail(std::move(msg));
    return nullptr;
  }

  Ptr<Node> ParseCase() {
    auto n = Make<CaseClause>(Pos());
    p_ += 4;
    SkipBlanks();
    n->word = ReadWord();
    if (err_) return nullptr;
    if (!n->word) return FailNull(Sprintf("syntax error near unexpected token %q", TokenAt()));
    if (!Expect("in")) return nullptr;
    while (!err_) {
      SkipSpace();
      if (err_) return nullptr;
      if (AtReserved("esac")) break;
      if (Eof()) return FailNull("syntax error: unexpected end of file (expected \"esac\")");
      auto item = Make<CaseItem>(Pos());
      if (Cur() == '(') {
        p_++;
        SkipBlanks();
      }
      while (!err_) {
        SkipBlanks();
        auto w = ReadWord();
        if (err_) return nullptr;
        if (!w) return FailNull(Sprintf("syntax error near unexpected token %q", TokenAt()));
        item->patterns.push_back(std::move(w));
        SkipBlanks();
        if (Cur() == '|') {
          p_++;
          continue;
        }
        break;
      }
      if (Cur() != ')')
        return FailNull(Sprintf("syntax error near unexpected token %q", TokenAt()));
      p_++;
      ParseStmts(item->stmts, nullptr, {}, false, true);
      if (err_) return nullptr;
      SkipSpace();
      if (Has(";;&")) {
        item->op = ";;&";
      } else if (Has(";;")) {
        item->op = ";;";
      } else if (Has(";&")) {
        item->op = ";&";
      }
      p_ += item->op.size();
      item->end = Pos();
      bool last = item->op.empty();
      n->items.push_back(std::move(item));
      if (last) break;
    }
    if (!Expect("esac")) return nullptr;
    n->end = Pos();
    return n;
  }

  Ptr<Node> ParseFunction() {
    size_t start = p_;
    p_ += 8;
    SkipBlanks();
    std::string_view name = WordAhead();
    if (name.empty()) return FailNull(Sprintf("syntax error near unexpected token %q", TokenAt()));
    std::string n(name);
    p_ += name.size();
    SkipBlanks();
    bool parens = false;
    if (Cur() == '(') {
      p_++;
      SkipBlanks();
      if (Cur() != ')')
        return FailNull(Sprintf("syntax error near unexpected token %q", TokenAt()));
      p_++;
      parens = true;
    }
    return ParseFunctionBody(base_ + static_cast<uint32_t>(start), n, true, parens);
  }

  Ptr<Node> ParseFunctionBody(uint32_t pos, const std::string& name, bool reserved, bool parens) {
    auto f = Make<FuncDecl>(pos);
    f->reserved_word = reserved;
    f->parens = parens;
    f->name = Make<Lit>(pos);
    f->name->value = name;
    f->name->end = pos + static_cast<uint32_t>(name.size());
    SkipSpace();
    auto body = ParseCommand();
    if (err_) return nullptr;
    if (!body || !body->cmd) {
      return FailNull(Sprintf("syntax error near unexpected token %q", TokenAt()));
    }
    f->body = std::move(body);
    f->end = Pos();
    return f;
  }

  Ptr<Node> ParseTime() {
    auto n = Make<TimeClause>(Pos());
    p_ += 4;
    SkipBlanks();
    if (Has("-p") && (At(2) == '\0' || IsMeta(At(2)))) {
      n->posix = true;
      p_ += 2;
    }
    n->stmt = ParsePipeline();
    if (err_) return nullptr;
    n->end = Pos();
    return n;
  }

  Ptr<Node> ParseCoproc() {
    auto n = Make<CoprocClause>(Pos());
    p_ += 6;
    SkipBlanks();
    // "coproc NAME { ...; }": a name only comes before a compound command.
    std::string_view w = WordAhead();
    if (IsValidName(w) && !AtAnyReserved({"if", "while", "until", "for", "case", "select"})) {
      size_t save = p_;
      p_ += w.size();
      SkipBlanks();
      if (AtReserved("{") || Cur() == '(' ||
          AtAnyReserved({"if", "while", "until", "for", "case", "select"})) {
        n->name = Make<Word>(base_ + static_cast<uint32_t>(save));
        auto lit = Make<Lit>(n->name->pos);
        lit->value = std::string(w);
        lit->end = n->name->pos + static_cast<uint32_t>(w.size());
        n->name->end = lit->end;
        n->name->parts.push_back(std::move(lit));
      } else {
        p_ = save;
      }
    }
    n->stmt = ParseCommand();
    if (err_) return nullptr;
    if (!n->stmt) return FailNull(Sprintf("syntax error near unexpected token %q", TokenAt()));
    n->end = Pos();
    return n;
  }

  // ---- [[ ]] ----------------------------------------------------------------------------------

  Ptr<Node> ParseTest() {
    auto n = Make<TestClause>(Pos());
    p_ += 2;
    n->x = TestOr();
    if (err_) return nullptr;
    SkipSpace();
    if (!Has("]]"))
      return FailNull(Sprintf("syntax error in conditional expression: %q", TokenAt()));
    p_ += 2;
    n->end = Pos();
    return n;
  }

  Ptr<Node> TestOr() {
    auto x = TestAnd();
    while (x && !err_) {
      SkipSpace();
      if (!Has("||")) break;
      p_ += 2;
      auto y = TestAnd();
      if (!y) return FailNull("syntax error in conditional expression");
      x = TestBinary("||", std::move(x), std::move(y));
    }
    return x;
  }

  Ptr<Node> TestAnd() {
    auto x = TestNot();
    while (x && !err_) {
      SkipSpace();
      if (!Has("&&")) break;
      p_ += 2;
      auto y = TestNot();
      if (!y) return FailNull("syntax error in conditional expression");
      x = TestBinary("&&", std::move(x), std::move(y));
    }
    return x;
  }

  Ptr<Node> TestBinary(std::string op, Ptr<Node> x, Ptr<Node> y) {
    auto b = Make<BinaryTest>(x->pos);
    b->op = std::move(op);
    b->end = y->end;
    b->x = std::move(x);
    b->y = std::move(y);
    return b;
  }

  Ptr<Node> TestNot() {
    SkipSpace();
    if (AtReserved("!")) {
      auto u = Make<UnaryTest>(Pos());
      u->op = "!";
      p_++;
      u->x = TestNot();
      if (!u->x) return FailNull("syntax error in conditional expression");
      u->end = Pos();
      return u;
    }
    return TestPrimary();
  }

  static bool IsUnaryTestOp(std::string_view w) {
    return w.size() == 2 && w[0] == '-' && std::strchr("abcdefghknoprstuvwxzGLNORS", w[1]);
  }
  static bool IsBinaryTestOp(std::string_view w) {
    static constexpr std::string_view kOps[] = {"==",  "=",   "!=",  "=~",  "<",
                                                ">",   "-eq", "-ne", "-lt", "-le",
                                                "-gt", "-ge", "-nt", "-ot", "-ef"};
    for (auto op : kOps) {
      if (w == op) return true;
    }
    return false;
  }

  std::string_view TestOpAhead() {
    if (Cur() == '<' || Cur() == '>') return src_.substr(p_, 1);
    return WordAhead();
  }

  Ptr<Node> TestPrimary() {
    SkipSpace();
    if (Has("]]") || Eof()) return nullptr;
    if (Cur() == '(') {
      auto pt = Make<ParenTest>(Pos());
      p_++;
      pt->x = TestOr();
      if (err_) return nullptr;
      SkipSpace();
      if (!pt->x || Cur() != ')') return FailNull("syntax error in conditional expression");
      p_++;
      pt->end = Pos();
      return pt;
    }
    std::string_view first = WordAhead();
    if (IsUnaryTestOp(first)) {
      size_t save = p_;
      p_ += first.size();
      SkipBlanks();
      if (!Has("]]") && !IsBinaryTestOp(TestOpAhead())) {
        auto u = Make<UnaryTest>(base_ + static_cast<uint32_t>(save));
        u->op = std::string(first);
        u->x = ReadWord();
        if (err_) return nullptr;
        if (!u->x) return FailNull("unexpected argument to conditional unary operator");
        u->end = Pos();
        return u;
      }
      p_ = save;
    }
    Ptr<Node> x = ReadWord();
    if (err_) return nullptr;
    if (!x) return FailNull(Sprintf("syntax error in conditional expression: %q", TokenAt()));
    SkipBlanks();
    std::string_view op = TestOpAhead();
    if (!IsBinaryTestOp(op)) return x;
    std::string ops(op);
    p_ += op.size();
    SkipBlanks();
    Ptr<Node> y = ops == "=~" ? ReadRegexWord() : ReadWord();
    if (err_) return nullptr;
    if (!y) return FailNull("unexpected argument to conditional binary operator");
    return TestBinary(ops, std::move(x), std::move(y));
  }

  // The right side of =~: parentheses and '|' are part of the pattern.
  Ptr<Word> ReadRegexWord() {
    auto w = Make<Word>(Pos());
    int depth = 0;
    while (!Eof() && !err_) {
      char c = Cur();
      if (depth == 0 && (IsBlank(c) || c == '\n')) break;
      if (c == '(') {
        depth++;
      } else if (c == ')') {
        if (depth == 0) break;
        depth--;
      } else if (!IsMeta(c) || c == '|' || c == '<' || c == '>' || (depth > 0 && IsBlank(c))) {
        size_t before = w->parts.size();
        ReadParts(w->parts, Mode::kRegex, "");
        if (w->parts.size() == before && Cur() == c) p_++;
        continue;
      } else if (depth == 0) {
        break;
      }
      AppendLit(w->parts, p_, p_ + 1);
      p_++;
    }
    if (w->parts.empty()) return nullptr;
    w->end = Pos();
    return w;
  }

  // ---- words ----------------------------------------------------------------------------------

  enum class Mode {
    kUnquoted,  // ends at a meta character
    kDblQuote,  // inside "..."; ends at the closing quote
    kHeredoc,   // heredoc body: only $, ` and \ are special
    kParam,     // the word of ${x:-word}; ends at an unnested } (or a stop char)
    kRegex,     // one run of a =~ pattern
    kExtGlob,   // inside ?(...) and the like; ends at the unnested )
    // Text Bash expands a second time as if it stood in double quotes (see Reread): only $, `,
    // \ and " are special, and it runs to the end of the input.
    kQuotedText,
  };

  void AppendLit(std::vector<Ptr<Node>>& parts, size_t from, size_t to) {
    if (to <= from) return;
    if (!parts.empty() && parts.back()->kind == NodeKind::kLit &&
        parts.back()->end == base_ + from) {
      auto& l = static_cast<Lit&>(*parts.back());
      l.value.append(src_.substr(from, to - from));
      l.end = base_ + static_cast<uint32_t>(to);
      return;
    }
    auto l = Make<Lit>(base_ + static_cast<uint32_t>(from));
    l->value = std::string(src_.substr(from, to - from));
    l->end = base_ + static_cast<uint32_t>(to);
    parts.push_back(std::move(l));
  }

  Ptr<Word> ReadWord() {
    auto w = Make<Word>(Pos());
    ReadParts(w->parts, Mode::kUnquoted, "");
    if (err_ || w->parts.empty()) return nullptr;
    w->end = Pos();
    return w;
  }

  // Reads word parts in `mode`. For kParam, `stop` holds extra characters that end the word
  // at brace depth 0 (the '/' of a replacement).
  void ReadParts(std::vector<Ptr<Node>>& parts, Mode mode, std::string_view stop) {
    size_t lit_start = p_;
    int braces = 0, parens = 0;
    auto flush = [&] {
      AppendLit(parts, lit_start, p_);
      lit_start = p_;
    };
    bool quoted = mode == Mode::kDblQuote || mode == Mode::kHeredoc || mode == Mode::kQuotedText;
    while (!Eof() && !err_) {
      char c = Cur();
      if (mode == Mode::kUnquoted || mode == Mode::kRegex) {
        if (IsMeta(c)) {
          if ((c == '<' || c == '>') && At(1) == '(') {
            flush();
            parts.push_back(ParseProcSubst());
            lit_start = p_;
            continue;
          }
          if (c == '(' && p_ > lit_start && std::strchr("?*+@!", src_[p_ - 1]) &&
              p_ - 1 >= lit_start) {
            // extended glob: the operator character is the last one of the literal so far
            p_--;
            flush();
            parts.push_back(ParseExtGlob());
            lit_start = p_;
            continue;
          }
          break;
        }
      } else if (mode == Mode::kDblQuote) {
        if (c == '"') break;
      } else if (mode == Mode::kParam) {
        if (c == '}' && braces == 0) break;
        if (braces == 0 && !stop.empty() && stop.find(c) != std::string_view::npos) break;
        if (c == '{') braces++;
        if (c == '}') braces--;
      } else if (mode == Mode::kExtGlob) {
        if ((c == '<' || c == '>') && At(1) == '(') {
          // Bash runs a process substitution inside the pattern too.
          flush();
          parts.push_back(ParseProcSubst());
          lit_start = p_;
          continue;
        }
        if (c == ')') {
          if (parens == 0) break;
          parens--;
        } else if (c == '(') {
          parens++;
        }
      }
      switch (c) {
        case '\\':
          if (At(1) == '\n' && !quoted) {
            flush();
            p_ += 2;
            lit_start = p_;
          } else {
            p_ += (p_ + 1 < end_) ? 2 : 1;
          }
          continue;
        case '\'':
          if (quoted) break;
          flush();
          parts.push_back(ParseSglQuoted(false));
          lit_start = p_;
          continue;
        case '"':
          if (mode == Mode::kHeredoc) break;
          flush();
          parts.push_back(ParseDblQuoted(false, mode == Mode::kQuotedText));
          lit_start = p_;
          continue;
        case '`':
          flush();
          parts.push_back(ParseBackquote());
          lit_start = p_;
          continue;
        case '$': {
          flush();
          auto part = ParseDollar(quoted);
          if (part) {
            parts.push_back(std::move(part));
          } else if (!err_) {
            p_++;
            AppendLit(parts, p_ - 1, p_);
          }
          lit_start = p_;
          continue;
        }
        default:
          break;
      }
      p_++;
    }
    if (err_) return;
    flush();
  }

  Ptr<Node> ParseSglQuoted(bool dollar) {
    auto q = Make<SglQuoted>(Pos());
    q->dollar = dollar;
    p_ += dollar ? 2 : 1;
    size_t start = p_;
    while (!Eof() && Cur() != '\'') {
      if (dollar && Cur() == '\\') p_++;
      p_++;
    }
    if (Eof()) return FailNull("unexpected EOF while looking for matching `''");
    q->value = std::string(src_.substr(start, p_ - start));
    p_++;
    q->end = Pos();
    return q;
  }

  // With `open_ok`, a missing closing quote ends the part at the end of the input.
  Ptr<Node> ParseDblQuoted(bool dollar, bool open_ok = false) {
    auto q = Make<DblQuoted>(Pos());
    q->dollar = dollar;
    p_ += dollar ? 2 : 1;
    ReadParts(q->parts, Mode::kDblQuote, "");
    if (err_) return nullptr;
    if (Eof()) {
      if (!open_ok) return FailNull("unexpected EOF while looking for matching `\"'");
      q->open = true;
    } else {
      p_++;
    }
    q->end = Pos();
    return q;
  }

  Ptr<Node> ParseBackquote() {
    size_t start = p_;
    p_++;
    std::string inner;
    while (!Eof() && Cur() != '`') {
      if (Cur() == '\\' && (At(1) == '`' || At(1) == '\\' || At(1) == '$')) {
        inner.push_back(At(1));
        p_ += 2;
        continue;
      }
      inner.push_back(Cur());
      p_++;
    }
    if (Eof()) return FailNull("unexpected EOF while looking for matching ``'");
    p_++;
    auto cs = Make<CmdSubst>(base_ + static_cast<uint32_t>(start));
    cs->backquotes = true;
    ParseOptions o = opts_;
    Parser sub(inner, o, base_ + static_cast<uint32_t>(start + 1));
    sub.skimming_ = skimming_;
    Error e = sub.ParseInto(cs->stmts, &cs->last);
    if (e) {
      err_ = e;
      return nullptr;
    }
    cs->end = Pos();
    return cs;
  }

  Ptr<Node> ParseProcSubst() {
    auto ps = Make<ProcSubst>(Pos());
    ps->op = std::string(src_.substr(p_, 2));
    p_ += 2;
    ParseStmts(ps->stmts, &ps->last, {}, true, false);
    if (err_) return nullptr;
    if (Cur() != ')') return FailNull("unexpected EOF while looking for matching `)'");
    p_++;
    ps->end = Pos();
    return ps;
  }

  Ptr<Node> ParseExtGlob() {
    auto g = Make<ExtGlob>(Pos());
    g->op = std::string(src_.substr(p_, 2));
    p_ += 2;
    size_t start = p_;
    g->x = Make<Word>(Pos());
    ReadParts(g->x->parts, Mode::kExtGlob, "");
    if (err_) return nullptr;
    if (Eof()) return FailNull("unexpected EOF while looking for matching `)'");
    g->x->end = Pos();
    g->pattern = std::string(src_.substr(start, p_ - start));
    p_++;
    g->end = Pos();
    return g;
  }

  // Returns null without an error when the '$' is a plain character.
  Ptr<Node> ParseDollar(bool quoted) {
    char n = At(1);
    if (!quoted && n == '\'') return ParseSglQuoted(true);
    if (!quoted && n == '"') return ParseDblQuoted(true);
    if (n == '(' && At(2) == '(') {
      size_t save = p_;
      auto a = Make<ArithmExp>(Pos());
      p_ += 3;
      size_t from = p_;
      std::vector<Heredoc> pending = pending_;
      // Arithmetic when the text closes with "))"; otherwise a command substitution that
      // starts with a subshell.
      if (Extent([&] { return ArithmText("))") && Has("))"); })) {
        a->x = Reread(from, p_);
        if (err_) return nullptr;
        p_ += 2;
        a->end = Pos();
        return a;
      }
      err_ = Error();
      p_ = save;
      pending_ = std::move(pending);
    }
    if (n == '(') {
      auto cs = Make<CmdSubst>(Pos());
      p_ += 2;
      ParseStmts(cs->stmts, &cs->last, {}, true, false);
      if (err_) return nullptr;
      if (Cur() != ')') return FailNull("unexpected EOF while looking for matching `)'");
      p_++;
      cs->end = Pos();
      return cs;
    }
    if (n == '[') {
      auto a = Make<ArithmExp>(Pos());
      a->bracket = true;
      p_ += 2;
      a->x = ReadArithm("]");
      if (err_) return nullptr;
      if (Cur() != ']') return FailNull("unexpected EOF while looking for matching `]'");
      p_++;
      a->end = Pos();
      return a;
    }
    if (n == '{') return ParseParamExp(quoted);
    if (IsNameStart(n)) {
      auto pe = Make<ParamExp>(Pos());
      pe->short_form = true;
      p_++;
      size_t s = p_;
      while (IsNameChar(Cur())) p_++;
      pe->param = std::string(src_.substr(s, p_ - s));
      pe->end = Pos();
      pe->source = std::string(src_.substr(pe->pos - base_, p_ - (pe->pos - base_)));
      return pe;
    }
    if (IsDigit(n) || (n != '\0' && std::strchr("@*#?-$!", n))) {
      auto pe = Make<ParamExp>(Pos());
      pe->short_form = true;
      pe->param = std::string(1, n);
      p_ += 2;
      pe->end = Pos();
      pe->source = "$" + pe->param;
      return pe;
    }
    return nullptr;
  }

  // `quoted`: the expansion stands in double quotes or in a heredoc body.
  Ptr<Node> ParseParamExp(bool quoted) {
    size_t start = p_;
    auto pe = Make<ParamExp>(Pos());
    p_ += 2;
    auto special = [](char c) { return c != '\0' && std::strchr("@*#?-$!", c) != nullptr; };
    if (Cur() == '#' && At(1) != '}' && (IsNameChar(At(1)) || special(At(1)))) {
      pe->length = true;
      p_++;
    } else if (Cur() == '!' && At(1) != '}' && (IsNameChar(At(1)) || special(At(1)))) {
      pe->excl = true;
      p_++;
    }
    size_t ns = p_;
    if (IsNameStart(Cur())) {
      while (IsNameChar(Cur())) p_++;
    } else if (IsDigit(Cur())) {
      while (IsDigit(Cur())) p_++;
    } else if (special(Cur())) {
      p_++;
    }
    pe->param = std::string(src_.substr(ns, p_ - ns));
    if (Cur() == '[' && !pe->param.empty()) {
      p_++;
      pe->index = ReadArithm("]");
      if (err_) return nullptr;
      if (Cur() != ']') return FailNull("unexpected EOF while looking for matching `}'");
      p_++;
    }
    if (pe->excl && (Cur() == '*' || Cur() == '@') && At(1) == '}') {
      pe->names = Cur();
      p_++;
    }
    char c = Cur();
    if (c == '}') {
      // plain
    } else if (c == ':' && At(1) != '\0' && std::strchr("-=?+", At(1))) {
      pe->op = std::string(src_.substr(p_, 2));
      p_ += 2;
      pe->exp = ReadParamWord("", quoted && pe->op != ":?");
    } else if (c == ':') {
      pe->slice = true;
      p_++;
      pe->offset = ReadArithm(":}");
      if (!err_ && Cur() == ':') {
        p_++;
        pe->slice_len = ReadArithm("}");
      }
    } else if (c == '/') {
      pe->repl = true;
      pe->repl_op = "/";
      p_++;
      if (Cur() == '/' || Cur() == '#' || Cur() == '%') pe->repl_op.push_back(src_[p_++]);
      pe->orig = ReadParamWord("/");
      if (!err_ && Cur() == '/') {
        p_++;
        pe->with = ReadParamWord("");
      }
    } else if (c == '#' || c == '%' || c == '^' || c == ',') {
      pe->op = std::string(1, c);
      p_++;
      if (Cur() == c) {
        pe->op.push_back(c);
        p_++;
      }
      pe->exp = ReadParamWord("");
    } else if (c == '-' || c == '=' || c == '?' || c == '+') {
      pe->op = std::string(1, c);
      p_++;
      pe->exp = ReadParamWord("", quoted && c != '?');
    } else if (c == '@') {
      pe->op = "@";
      p_++;
      pe->exp = ReadParamWord("");
    } else {
      // Bash reports a bad substitution only when the expansion runs; keep the text.
      ReadParamWord("");
    }
    if (err_) return nullptr;
    if (Cur() != '}') return FailNull("unexpected EOF while looking for matching `}'");
    p_++;
    pe->end = Pos();
    pe->source = std::string(src_.substr(start, p_ - start));
    return pe;
  }

  // With `reread`, the word is read a second time as Bash expands the words of -, =, + (with or
  // without ':') inside double quotes or a heredoc body: single quotes there are plain
  // characters, so "${x:-'$(id)'}" runs id. The pattern operators and ? keep their quoting.
  Ptr<Word> ReadParamWord(std::string_view stop, bool reread = false) {
    if (!reread) {
      auto w = Make<Word>(Pos());
      ReadParts(w->parts, Mode::kParam, stop);
      if (err_) return nullptr;
      w->end = Pos();
      return w;
    }
    size_t from = p_;
    if (!Extent([&] {
          auto w = Make<Word>(Pos());
          ReadParts(w->parts, Mode::kParam, stop);
          skimmed_.push_back(std::move(w));
          return true;
        })) {
      return nullptr;
    }
    return Reread(from, p_);
  }

  // Bash finds where a construct ends with quotes pairing up as usual, then expands the text it
  // found as if it stood in double quotes, where a single quote is a plain character: both
  // `"${x:-'$(id)'}"` and `$(( '$(id)' ))` run id. Extent runs `find`, which parses the
  // construct the first way and says whether it ended properly; that parse only marks the end,
  // and Reread then reads the same text the second way. Only the second reading keeps comments.
  //
  // Extents nest (arithmetic in the word, and so on); the inner ones, like all of the first
  // reading, keep no nodes, but what they parse is kept in skimmed_ until the outermost one
  // ends, since a heredoc opened inside still points into it. When the outermost one ends,
  // heredocs go back to how they stood before it: the second reading opens and reads them again.
  bool Extent(absl::FunctionRef<bool()> find) {
    bool outermost = skimming_ == 0;
    std::vector<Heredoc> pending;
    if (outermost) pending = pending_;
    bool keep = opts_.keep_comments;
    opts_.keep_comments = false;
    skimming_++;
    bool ok = find() && !err_;
    skimming_--;
    opts_.keep_comments = keep;
    if (outermost) {
      pending_ = std::move(pending);
      skimmed_.clear();
    }
    return ok;
  }

  // [from, to) as kQuotedText; p_ ends at `to`.
  Ptr<Word> Reread(size_t from, size_t to) {
    if (skimming_ > 0) {
      // Only the end matters to an enclosing Extent. Reading nested text a second time there
      // too would double the work at every level of nesting.
      p_ = to;
      auto w = Make<Word>(base_ + static_cast<uint32_t>(from));
      w->end = Pos();
      return w;
    }
    size_t saved_end = end_;
    p_ = from;
    end_ = to;
    auto w = Make<Word>(Pos());
    ReadParts(w->parts, Mode::kQuotedText, "");
    end_ = saved_end;
    if (err_) return nullptr;
    w->end = Pos();
    return w;
  }

  // Arithmetic text up to `term` ("))", "]", ";", ":}" meaning either) at paren depth 0.
  Ptr<Word> ReadArithm(std::string_view term) {
    size_t from = p_;
    if (!Extent([&] { return ArithmText(term); })) return nullptr;
    return Reread(from, p_);
  }

  // Passes over arithmetic text up to `term` the way Bash finds its end; false on an error.
  bool ArithmText(std::string_view term) {
    // Parts are parsed only to pass over them whole; Reread builds the ones kept.
    std::vector<Ptr<Node>>& parts = skimmed_;
    int depth = 0, brackets = 0;
    while (!err_) {
      if (Eof()) {
        Fail("unexpected EOF in arithmetic expression");
        return false;
      }
      char c = Cur();
      if (depth == 0 && brackets == 0) {
        if (term == "))" && c == ')') {
          if (At(1) == ')') break;
          Fail("unexpected ) in arithmetic expression");
          return false;
        }
        if (term != "))" && term.find(c) != std::string_view::npos) break;
      }
      if (c == '(') {
        depth++;
      } else if (c == ')') {
        if (depth == 0) {
          Fail("unexpected ) in arithmetic expression");
          return false;
        }
        depth--;
      } else if (c == '[') {
        brackets++;
      } else if (c == ']' && brackets > 0) {
        brackets--;
      } else if (c == '$') {
        auto part = ParseDollar(false);
        if (part) {
          parts.push_back(std::move(part));
        } else if (!err_) {
          p_++;
        }
        continue;
      } else if (c == '`') {
        parts.push_back(ParseBackquote());
        continue;
      } else if (c == '"') {
        parts.push_back(ParseDblQuoted(false));
        continue;
      } else if (c == '\'') {
        parts.push_back(ParseSglQuoted(false));
        continue;
      } else if (c == '\\') {
        p_++;
      }
      p_++;
    }
    return !err_;
  }

  std::string_view src_;
  size_t p_ = 0;
  size_t end_;
  ParseOptions opts_;
  uint32_t base_;
  Error err_;
  std::vector<Heredoc> pending_;
  std::vector<Ptr<Comment>> comments_;
  int skimming_ = 0;  // inside Extent: constructs are parsed only to find where they end
  std::vector<Ptr<Node>> skimmed_;  // what those parses built (see Extent)
};

}  // namespace

Result<std::unique_ptr<File>> Parse(std::string_view src, const ParseOptions& opts) {
  Parser p(src, opts);
  return p.Run();
}

}  // namespace hov::shell::syntax
