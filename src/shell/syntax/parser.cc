// A hand-written recursive-descent parser for Bash. Lexing in Bash depends on where the parser
// is (a reserved word only counts at the start of a command, a ')' ends a case pattern, heredoc
// bodies start after the next newline), so the parser reads characters directly instead of a
// token stream.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#include "base/strfmt/strfmt.h"
#include "shell/syntax/syntax.h"

namespace hov::shell::syntax {

std::string ParseError::Message() const {
  if (name_.empty()) return Sprintf("%d:%d: %s", line_, col_, message_);
  return Sprintf("%s:%d:%d: %s", name_, line_, col_, message_);
}

namespace {

// Heredocs waiting for their bodies at one time.
constexpr size_t kMaxPendingHeredocs = 16;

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
    if (!err_ && p_ < end_) FailNear("unexpected ");
    // Heredocs still open at the end of the input get empty bodies (Bash only warns).
    if (!err_ && !pending_.empty()) ReadHeredocs();
    if (err_) {
      auto [line, col] = LineAndColumn(err_->at);
      return MakeError<ParseError>(opts_.name, line, col, Describe(*err_));
    }
    f->end = Pos();
    return std::unique_ptr<File>(f.release());
  }

 private:
  struct Heredoc {
    Redirect* r;
    std::string delim;
    bool quoted;
    bool strip_tabs;
    uint64_t serial = 0;  // order of opening, over the whole parse
  };

  // Heredocs opened and waiting for the next newline, where their bodies start.
  struct PendingHeredocs {
    std::vector<Heredoc> list;
    // Of the delimiters in order: what a remembered parse that read the bodies must match.
    uint64_t fingerprint = 0;

    bool empty() const { return list.empty(); }
    void Add(Heredoc h) {
      fingerprint = absl::HashOf(fingerprint, h.delim, h.quoted, h.strip_tabs);
      list.push_back(std::move(h));
    }
  };

  // A syntax error as found. Many are found and dropped (an attempt to read "$((" as arithmetic
  // that fails is read again as a command substitution), so the line and column, and the token
  // the message quotes, are worked out only for the error that is reported.
  struct Failure {
    enum class Quote : uint8_t { kNone, kToken, kWord };
    size_t at = 0;
    size_t limit = 0;     // end_ when it was found
    std::string message;  // with a quoted token: the text before it
    Quote quote = Quote::kNone;
    std::string after;  // after the quoted token
    bool too_deep = false;
  };

  // ---- character helpers ----------------------------------------------------------------------
  bool Eof() const { return p_ >= end_; }
  char Cur() const { return p_ < end_ ? src_[p_] : '\0'; }
  char At(size_t k) const { return p_ + k < end_ ? src_[p_ + k] : '\0'; }
  bool Has(std::string_view s) const {
    return p_ + s.size() <= end_ && src_.substr(p_, s.size()) == s;
  }
  uint32_t Pos() const { return base_ + static_cast<uint32_t>(p_); }

  // The operator or word that starts at `at`.
  std::string TokenAt(size_t at, size_t limit) const {
    if (at >= limit) return "EOF";
    size_t e = at;
    if (IsMeta(src_[e])) {
      e++;
      while (e < limit && e < at + 3 &&
             (src_[e] == ';' || src_[e] == '&' || src_[e] == '|' || src_[e] == '>' ||
              src_[e] == '<')) {
        e++;
      }
    } else {
      while (e < limit && !IsMeta(src_[e])) e++;
    }
    return std::string(src_.substr(at, e - at));
  }

  std::pair<int, int> LineAndColumn(size_t at) const {
    int line = 1, col = 1;
    for (size_t i = 0; i < at && i < src_.size(); i++) {
      if (src_[i] == '\n') {
        line++;
        col = 1;
      } else {
        col++;
      }
    }
    return {line, col};
  }

  std::string Describe(const Failure& f) const {
    switch (f.quote) {
      case Failure::Quote::kNone:
        return f.message;
      case Failure::Quote::kToken:
        return f.message + Sprintf("%q", TokenAt(f.at, f.limit)) + f.after;
      case Failure::Quote::kWord:
        return f.message + Sprintf("%q", std::string(WordAt(f.at, f.limit))) + f.after;
    }
    return f.message;
  }

  void Raise(Failure f) {
    if (err_) return;
    err_ = std::move(f);
  }
  void FailAt(size_t at, std::string msg) {
    Raise({.at = at, .limit = end_, .message = std::move(msg)});
  }
  void Fail(std::string msg) { FailAt(p_, std::move(msg)); }
  // `before` + the token at p_, quoted, + `after`.
  void FailNear(std::string before, std::string after = "") {
    Raise({.at = p_,
           .limit = end_,
           .message = std::move(before),
           .quote = Failure::Quote::kToken,
           .after = std::move(after)});
  }
  void FailUnexpected() { FailNear("syntax error near unexpected token "); }
  Ptr<Node> FailNull(std::string msg) {
    Fail(std::move(msg));
    return nullptr;
  }
  Ptr<Node> FailUnexpectedNull() {
    FailUnexpected();
    return nullptr;
  }

  // ---- nesting --------------------------------------------------------------------------------

  // One level of nesting for as long as it lives; false, with the error set, past the cap. Every
  // construct that can hold another one takes a level: the parser recurses for each, and the
  // stack must not run out whatever the input.
  class Level {
   public:
    explicit Level(Parser& p) : parser_(p), entered_(p.EnterLevel()) {}
    ~Level() {
      if (entered_) parser_.depth_--;
    }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    explicit operator bool() const { return entered_; }

   private:
    Parser& parser_;
    bool entered_;
  };

  bool EnterLevel() {
    if (depth_ >= kMaxNestingDepth) {
      Raise({.at = p_,
             .limit = end_,
             .message = Sprintf("syntax error: constructs nested more than %d deep",
                                kMaxNestingDepth),
             .too_deep = true});
      return false;
    }
    depth_++;
    depth_peak_ = std::max(depth_peak_, depth_);
    return true;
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
    newline_seen_ = true;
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

  // The word at `at` (up to a meta character).
  std::string_view WordAt(size_t at, size_t limit) const {
    size_t e = at;
    while (e < limit && !IsMeta(src_[e])) e++;
    return src_.substr(at, e - at);
  }
  std::string_view WordAhead() const { return WordAt(p_, end_); }

  size_t SkipContinuations(size_t i) const {
    while (i + 1 < end_ && src_[i] == '\\' && src_[i + 1] == '\n') i += 2;
    return i;
  }

  // Where the reserved word `w` at p_ ends, or npos when p_ is not at it. Bash joins a line that
  // ends in a backslash to the next before it reads words, so "i\<newline>f" is if.
  size_t ReservedEnd(std::string_view w) const {
    size_t i = p_;
    for (char c : w) {
      i = SkipContinuations(i);
      if (i >= end_ || src_[i] != c) return std::string_view::npos;
      i++;
    }
    size_t next = SkipContinuations(i);
    if (next >= end_ || IsMeta(src_[next])) return i;
    return std::string_view::npos;
  }
  bool AtReserved(std::string_view w) const { return ReservedEnd(w) != std::string_view::npos; }
  bool AtAnyReserved(std::initializer_list<std::string_view> ws) const {
    for (auto w : ws) {
      if (AtReserved(w)) return true;
    }
    return false;
  }
  // Passes over the reserved word `w`; p_ must be at it.
  void TakeReserved(std::string_view w) { p_ = ReservedEnd(w); }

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
        FailUnexpected();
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
          FailUnexpected();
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
        FailUnexpected();
        return nullptr;
      }
      left = Wrap(std::move(left), op, std::move(right));
    }
    return left;
  }

  // Where Bash takes "!" or "time" without a command after it: at the end of a list.
  bool AtListEnd() const {
    return Eof() || Cur() == '\n' || Cur() == '#' || (Cur() == ';' && At(1) != ';' && At(1) != '&');
  }

  Ptr<Stmt> ParsePipeline() {
    SkipBlanks();
    bool negated = false;
    size_t start = p_;
    while (AtReserved("!")) {
      negated = true;
      TakeReserved("!");
      SkipBlanks();
    }
    auto left = ParseCommand();
    if (err_) return nullptr;
    if (!left) {
      if (!negated) return nullptr;
      // A lone "!" is a command that fails.
      if (!AtListEnd()) {
        FailUnexpected();
        return nullptr;
      }
      auto s = Make<Stmt>(base_ + static_cast<uint32_t>(start));
      s->negated = true;
      s->end = Pos();
      return s;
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
        FailUnexpected();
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
    if (AtAnyReserved({"then", "elif", "else", "fi", "do", "done", "esac", "}", "in", "]]"})) {
      FailUnexpected();
      return nullptr;
    }
    auto s = Make<Stmt>(Pos());
    TakeComments(*s);
    bool simple = !Has("((") && c != '(' &&
                  !AtAnyReserved({"{", "if", "while", "until", "for", "select", "case", "[[",
                                  "function", "time", "coproc"});
    std::optional<Level> level;
    if (!simple) {
      level.emplace(*this);
      if (!*level) return nullptr;
    }
    Ptr<Node> cmd;
    bool compound = true;
    if (simple) {
      compound = false;
      cmd = ParseSimple(*s);
    } else if (Has("((")) {
      cmd = ParseArithmCmdOrSubshell();
    } else if (c == '(') {
      cmd = ParseSubshell();
    } else if (AtReserved("{")) {
      cmd = ParseBlock();
    } else if (AtReserved("if")) {
      cmd = ParseIf();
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
    } else {
      cmd = ParseCoproc();
      compound = false;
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
        FailUnexpected();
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
    PendingHeredocs pending = pending_;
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
        PendingHeredocs pending = pending_;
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
        if (err_) return nullptr;
        if (!e->value) {
          FailUnexpected();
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
    // A '#' there starts a comment, not the target.
    if (Eof() || Cur() == '#' ||
        (IsMeta(Cur()) && !((Cur() == '<' || Cur() == '>') && At(1) == '('))) {
      FailUnexpected();
      return nullptr;
    }
    r->word = ReadWord();
    if (err_) return nullptr;
    if (!r->word) {
      FailUnexpected();
      return nullptr;
    }
    r->end = Pos();
    if (r->op == "<<" || r->op == "<<-") {
      // Bash's own limit; it also keeps the cost of saving and restoring them small.
      if (pending_.list.size() >= kMaxPendingHeredocs) {
        FailAt(r->pos - base_, "maximum here-document count exceeded");
        return nullptr;
      }
      Heredoc h{r.get(), "", false, r->op == "<<-", ++heredoc_serial_};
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
      pending_.Add(std::move(h));
    }
    return r;
  }

  void ReadHeredocs() {
    std::vector<Heredoc> hs = std::move(pending_.list);
    pending_ = {};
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
      FailNear("syntax error near unexpected token ", Sprintf(" (expected %q)", std::string(w)));
      return false;
    }
    TakeReserved(w);
    return true;
  }

  bool NonEmpty(const StmtList& l) {
    if (err_) return false;
    if (l.empty()) {
      FailUnexpected();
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

  // Arithmetic from p_ to "))", then p_ after it. When the text does not close that way it is
  // not arithmetic: returns false with p_ and the waiting heredocs back at `restart` and no
  // error, unless nesting ran too deep, which no other reading avoids.
  bool TryArithm(size_t restart, Ptr<Word>& x) {
    size_t from = p_;
    PendingHeredocs pending = pending_;
    if (Extent([&] { return ArithmText("))") && Has("))"); })) {
      x = Reread(from, p_);
      if (err_) return false;
      p_ += 2;
      return true;
    }
    if (err_ && err_->too_deep) return false;
    err_.reset();
    p_ = restart;
    pending_ = std::move(pending);
    return false;
  }

  // "((" starts an arithmetic command, or a subshell in a subshell.
  Ptr<Node> ParseArithmCmdOrSubshell() {
    return Remembered(Construct::kDoubleParen, [&]() -> Ptr<Node> {
      size_t save = p_;
      auto n = Make<ArithmCmd>(Pos());
      p_ += 2;
      if (TryArithm(save, n->x)) {
        n->end = Pos();
        return n;
      }
      if (err_) return nullptr;
      return ParseSubshell();
    });
  }

  Ptr<Node> ParseBlock() {
    auto n = Make<Block>(Pos());
    TakeReserved("{");
    ParseStmts(n->stmts, &n->last, {"}"}, false, false);
    if (!NonEmpty(n->stmts)) return nullptr;
    if (!Expect("}")) return nullptr;
    n->end = Pos();
    return n;
  }

  // An elif is an IfClause in the else branch of the one before; the chain is built with a loop,
  // as Bash takes any number of them.
  Ptr<Node> ParseIf() {
    auto top = Make<IfClause>(Pos());
    TakeReserved("if");
    std::vector<IfClause*> chain;
    IfClause* n = top.get();
    while (true) {
      chain.push_back(n);
      ParseStmts(n->cond, nullptr, {"then"}, false, false);
      if (!NonEmpty(n->cond) || !Expect("then")) return nullptr;
      ParseStmts(n->then, nullptr, {"elif", "else", "fi"}, false, false);
      if (!NonEmpty(n->then)) return nullptr;
      SkipSpace();
      if (err_) return nullptr;
      if (!AtReserved("elif")) break;
      n->else_branch = Make<IfClause>(Pos());
      n = n->else_branch.get();
      TakeReserved("elif");
    }
    if (AtReserved("else")) {
      auto e = Make<IfClause>(Pos());
      e->is_else = true;
      TakeReserved("else");
      ParseStmts(e->then, &e->last, {"fi"}, false, false);
      if (!NonEmpty(e->then)) return nullptr;
      n->else_branch = std::move(e);
    }
    if (!Expect("fi")) return nullptr;
    // Every clause of the chain ends with the "fi".
    for (IfClause* c : chain) c->end = Pos();
    if (n->else_branch) n->else_branch->end = Pos();
    return top;
  }

  Ptr<Node> ParseWhile() {
    auto n = Make<WhileClause>(Pos());
    n->until = AtReserved("until");
    TakeReserved(n->until ? "until" : "while");
    ParseStmts(n->cond, nullptr, {"do"}, false, false);
    if (!NonEmpty(n->cond) || !Expect("do")) return nullptr;
    ParseStmts(n->body, nullptr, {"done"}, false, false);
    if (!NonEmpty(n->body) || !Expect("done")) return nullptr;
    n->end = Pos();
    return n;
  }

  Ptr<Node> ParseFor() {
    auto n = Make<ForClause>(Pos());
    n->select = AtReserved("select");
    TakeReserved(n->select ? "select" : "for");
    SkipBlanks();
    // Whether "{" may open the body: after "((...))", or once a ";" or a newline ended the
    // header; right after the name it is a word.
    bool brace_body = true;
    if (!n->select && Has("((")) {
      auto loop = Make<CStyleLoop>(Pos());
      p_ += 2;
      // Bash splits the header at its first two semicolons whatever the parentheses, and takes
      // no third.
      loop->init = ReadArithm(";");
      if (err_ || Cur() != ';') return FailNull("expected ; in arithmetic for loop");
      p_++;
      loop->cond = ReadArithm(";");
      if (err_ || Cur() != ';') return FailNull("expected ; in arithmetic for loop");
      p_++;
      loop->post = ReadArithm(";))");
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
        Raise({.at = p_,
               .limit = end_,
               .message = "syntax error: bad for loop variable ",
               .quote = Failure::Quote::kWord});
        return nullptr;
      }
      it->name = Make<Lit>(Pos());
      it->name->value = std::string(name);
      p_ += name.size();
      it->name->end = Pos();
      SkipBlanks();
      brace_body = Cur() == '\n' || Cur() == ';';
      SkipSpace();
      if (AtReserved("in")) {
        it->in_list = true;
        TakeReserved("in");
        while (!err_) {
          SkipBlanks();
          if (Eof() || Cur() == '\n' || Cur() == ';' || Cur() == '#') break;
          auto w = ReadWord();
          if (err_) return nullptr;
          if (!w) return FailUnexpectedNull();
          it->items.push_back(std::move(w));
        }
        if (err_) return nullptr;
        brace_body = true;
        if (Cur() == ';') p_++;
      } else if (Cur() == ';') {
        brace_body = true;
        p_++;
      }
      it->end = Pos();
      n->loop = std::move(it);
    }
    SkipSpace();
    if (err_) return nullptr;
    if (brace_body && AtReserved("{")) {
      // "for x in a; { ...; }" runs the group as the body.
      auto body = Make<Stmt>(Pos());
      body->cmd = ParseBlock();
      if (err_) return nullptr;
      body->end = Pos();
      n->body.push_back(std::move(body));
    } else {
      if (!Expect("do")) return nullptr;
      ParseStmts(n->body, nullptr, {"done"}, false, false);
      if (!NonEmpty(n->body) || !Expect("done")) return nullptr;
    }
    n->end = Pos();
    return n;
  }

  Ptr<Node> ParseCase() {
    auto n = Make<CaseClause>(Pos());
    TakeReserved("case");
    SkipBlanks();
    n->word = ReadWord();
    if (err_) return nullptr;
    if (!n->word) return FailUnexpectedNull();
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
        if (!w) return FailUnexpectedNull();
        item->patterns.push_back(std::move(w));
        SkipBlanks();
        if (Cur() == '|') {
          p_++;
          continue;
        }
        break;
      }
      if (Cur() != ')') return FailUnexpectedNull();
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
    TakeReserved("function");
    SkipBlanks();
    std::string_view name = WordAhead();
    if (name.empty()) return FailUnexpectedNull();
    std::string n(name);
    p_ += name.size();
    SkipBlanks();
    bool parens = false;
    if (Cur() == '(') {
      // "function f ()" or, without the empty pair, a subshell body: "function f ( ... )".
      size_t q = p_ + 1;
      while (q < end_ && IsBlank(src_[q])) q++;
      if (q < end_ && src_[q] == ')') {
        p_ = q + 1;
        parens = true;
      }
    }
    return ParseFunctionBody(base_ + static_cast<uint32_t>(start), n, true, parens);
  }

  // Bash takes only a compound command as a function body.
  bool AtCompoundCommand() const {
    return Cur() == '(' ||
           AtAnyReserved({"{", "[[", "if", "while", "until", "for", "select", "case"});
  }

  Ptr<Node> ParseFunctionBody(uint32_t pos, const std::string& name, bool reserved, bool parens) {
    auto f = Make<FuncDecl>(pos);
    f->reserved_word = reserved;
    f->parens = parens;
    f->name = Make<Lit>(pos);
    f->name->value = name;
    f->name->end = pos + static_cast<uint32_t>(name.size());
    SkipSpace();
    if (err_) return nullptr;
    if (!AtCompoundCommand()) return FailUnexpectedNull();
    auto body = ParseCommand();
    if (err_) return nullptr;
    if (!body || !body->cmd) return FailUnexpectedNull();
    f->body = std::move(body);
    f->end = Pos();
    return f;
  }

  Ptr<Node> ParseTime() {
    auto n = Make<TimeClause>(Pos());
    TakeReserved("time");
    SkipBlanks();
    if (Has("-p") && (At(2) == '\0' || IsMeta(At(2)))) {
      n->posix = true;
      p_ += 2;
    }
    n->stmt = ParsePipeline();
    if (err_) return nullptr;
    // Timing nothing is allowed where a list may end.
    SkipBlanks();
    if (!n->stmt && !AtListEnd()) return FailUnexpectedNull();
    n->end = Pos();
    return n;
  }

  Ptr<Node> ParseCoproc() {
    auto n = Make<CoprocClause>(Pos());
    TakeReserved("coproc");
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
    if (!n->stmt) return FailUnexpectedNull();
    n->end = Pos();
    return n;
  }

  // ---- [[ ]] ----------------------------------------------------------------------------------

  // Inside [[ ]] a newline may come where an operand is due (after "[[", "(", "!", "&&", "||"),
  // nowhere else.
  Ptr<Node> ParseTest() {
    auto n = Make<TestClause>(Pos());
    TakeReserved("[[");
    n->x = TestOr();
    if (err_) return nullptr;
    SkipBlanks();
    if (!Has("]]")) {
      FailNear("syntax error in conditional expression: ");
      return nullptr;
    }
    p_ += 2;
    n->end = Pos();
    return n;
  }

  Ptr<Node> TestOr() {
    auto x = TestAnd();
    while (x && !err_) {
      SkipBlanks();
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
      SkipBlanks();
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

  // Whether `]]` follows the word at p_ of `size` characters, blanks between.
  bool LastOperand(size_t size) const {
    size_t q = p_ + size;
    while (q < end_ && IsBlank(src_[q])) q++;
    return q + 1 < end_ && src_[q] == ']' && src_[q + 1] == ']';
  }

  Ptr<Node> TestNot() {
    SkipSpace();
    // "[[ ! ]]" tests the string "!".
    if (AtReserved("!") && !LastOperand(1)) {
      Level level(*this);
      if (!level) return nullptr;
      auto u = Make<UnaryTest>(Pos());
      u->op = "!";
      TakeReserved("!");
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
    if (err_ || Has("]]") || Eof()) return nullptr;
    if (Cur() == '(') {
      Level level(*this);
      if (!level) return nullptr;
      auto pt = Make<ParenTest>(Pos());
      p_++;
      pt->x = TestOr();
      if (err_) return nullptr;
      SkipBlanks();
      if (!pt->x || Cur() != ')') return FailNull("syntax error in conditional expression");
      p_++;
      pt->end = Pos();
      return pt;
    }
    std::string_view first = WordAhead();
    if (IsUnaryTestOp(first)) {
      // The next word is the operand, whatever it says ("-f -f", "-n =="); only "]]" or an
      // operator token there is an error.
      auto u = Make<UnaryTest>(Pos());
      u->op = std::string(first);
      p_ += first.size();
      SkipBlanks();
      if (!Has("]]")) u->x = ReadWord();
      if (err_) return nullptr;
      if (!u->x) {
        FailNear("unexpected argument ", " to conditional unary operator");
        return nullptr;
      }
      u->end = Pos();
      return u;
    }
    Ptr<Node> x = ReadWord();
    if (err_) return nullptr;
    if (!x) {
      FailNear("syntax error in conditional expression: ");
      return nullptr;
    }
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
          parts.push_back(ParseBackquote(mode == Mode::kDblQuote));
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
    Level level(*this);
    if (!level) return nullptr;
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

  // `...`: the text is unescaped as Bash does (a backslash before `, \ or $ goes, and before "
  // too when the backquotes stand in double quotes), then parsed on its own.
  Ptr<Node> ParseBackquote(bool in_double_quotes = false) {
    Level level(*this);
    if (!level) return nullptr;
    size_t start = p_;
    p_++;
    std::string inner;
    std::vector<size_t> dropped;  // where in `inner` a backslash was left out
    while (!Eof() && Cur() != '`') {
      char n = At(1);
      if (Cur() == '\\' && (n == '`' || n == '\\' || n == '$' || (in_double_quotes && n == '"'))) {
        dropped.push_back(inner.size());
        inner.push_back(n);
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
    Parser sub(inner, opts_, base_ + static_cast<uint32_t>(start + 1));
    sub.skimming_ = skimming_;
    sub.depth_ = sub.depth_peak_ = depth_;
    sub.ParseStmts(cs->stmts, &cs->last, {}, false, false);
    if (!sub.err_ && sub.p_ < sub.end_) sub.FailNear("unexpected ");
    depth_peak_ = std::max(depth_peak_, sub.depth_peak_);
    if (sub.err_) {
      // Back to a place in this text: each backslash left out before it moves it one on.
      size_t at = sub.err_->at;
      size_t shift = std::lower_bound(dropped.begin(), dropped.end(), at) - dropped.begin();
      Raise({.at = start + 1 + at + shift,
             .limit = end_,
             .message = sub.Describe(*sub.err_),
             .too_deep = sub.err_->too_deep});
      return nullptr;
    }
    cs->end = Pos();
    return cs;
  }

  Ptr<Node> ParseProcSubst() {
    Level level(*this);
    if (!level) return nullptr;
    auto ps = Make<ProcSubst>(Pos());
    ps->op = std::string(src_.substr(p_, 2));
    if (!ParseParenBody(ps->stmts, ps->last)) return nullptr;
    ps->end = Pos();
    return ps;
  }

  // The statements of "$(...)" or "<(...)", from its two-character opening at p_ through the
  // closing ')'.
  bool ParseParenBody(StmtList& stmts, std::vector<Ptr<Comment>>& last) {
    p_ += 2;
    ParseStmts(stmts, &last, {}, true, false);
    if (err_) return false;
    if (Cur() != ')') {
      Fail("unexpected EOF while looking for matching `)'");
      return false;
    }
    p_++;
    return true;
  }

  Ptr<Node> ParseExtGlob() {
    Level level(*this);
    if (!level) return nullptr;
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
    if (n == '(') return Remembered(Construct::kDollarParen, [&] { return ParseDollarParen(); });
    if (n == '[') {
      return Remembered(Construct::kDollarBracket, [&] { return ParseDollarBracket(); });
    }
    if (n == '{') {
      return Remembered(quoted ? Construct::kQuotedParam : Construct::kParam,
                        [&] { return ParseParamExp(quoted); });
    }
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

  // $((...)) or $(...).
  Ptr<Node> ParseDollarParen() {
    Level level(*this);
    if (!level) return nullptr;
    if (At(2) == '(') {
      // Arithmetic when the text closes with "))"; otherwise a command substitution that
      // starts with a subshell.
      size_t save = p_;
      auto a = Make<ArithmExp>(Pos());
      p_ += 3;
      if (TryArithm(save, a->x)) {
        a->end = Pos();
        return a;
      }
      if (err_) return nullptr;
    }
    auto cs = Make<CmdSubst>(Pos());
    if (!ParseParenBody(cs->stmts, cs->last)) return nullptr;
    cs->end = Pos();
    return cs;
  }

  // $[...].
  Ptr<Node> ParseDollarBracket() {
    Level level(*this);
    if (!level) return nullptr;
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

  // `quoted`: the expansion stands in double quotes or in a heredoc body.
  Ptr<Node> ParseParamExp(bool quoted) {
    Level level(*this);
    if (!level) return nullptr;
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
    PendingHeredocs pending;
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

  // ---- remembered outcomes --------------------------------------------------------------------

  // The constructs whose parse is remembered while skimming, by the text they start at.
  enum class Construct : uint8_t { kDollarParen, kDollarBracket, kParam, kQuotedParam, kDoubleParen };

  // What skimming one construct did. An attempt that fails ("$((" that is not arithmetic) is
  // followed by another reading of the same text, and each reading skims what is nested inside;
  // without these, text nested n deep would be read 2^n times.
  struct Outcome {
    size_t end = 0;
    size_t limit = 0;  // end_ at the time
    int height = 0;    // levels of nesting used below the one it started at
    // It passed a newline, where the heredocs waiting at its start had their bodies read: it
    // holds again only with the same ones waiting.
    bool newline = false;
    uint64_t waiting = 0;  // their fingerprint
    NodeKind kind = NodeKind::kWord;
    std::optional<Failure> failure;
    std::vector<Heredoc> opened;  // heredocs it left waiting for a body (no redirect)
  };

  Ptr<Node> Remembered(Construct construct, absl::FunctionRef<Ptr<Node>()> parse) {
    if (skimming_ == 0) return parse();
    size_t start = p_;
    uint64_t key = (static_cast<uint64_t>(start) << 3) | static_cast<uint64_t>(construct);
    if (auto it = outcomes_.find(key); it != outcomes_.end() && Reusable(it->second)) {
      return Replay(it->second, start);
    }
    int saved_peak = std::exchange(depth_peak_, depth_);
    bool saved_newline = std::exchange(newline_seen_, false);
    uint64_t waiting = pending_.fingerprint;
    uint64_t first_serial = heredoc_serial_ + 1;
    Ptr<Node> n = parse();
    if (n || (err_ && !err_->too_deep)) {
      Outcome o{.end = p_,
                .limit = end_,
                .height = depth_peak_ - depth_,
                .newline = newline_seen_,
                .waiting = waiting,
                .kind = n ? n->kind : NodeKind::kWord,
                .failure = err_};
      for (const Heredoc& h : pending_.list) {
        if (h.serial >= first_serial) o.opened.push_back({nullptr, h.delim, h.quoted, h.strip_tabs});
      }
      outcomes_.insert_or_assign(key, std::move(o));
    }
    depth_peak_ = std::max(saved_peak, depth_peak_);
    newline_seen_ = newline_seen_ || saved_newline;
    return n;
  }

  bool Reusable(const Outcome& o) const {
    if (o.newline && pending_.fingerprint != o.waiting) return false;
    if (depth_ + o.height > kMaxNestingDepth) return false;
    if (o.limit == end_) return true;
    // Text read again inside a shorter range: only an ending well within both still holds.
    return !o.failure && o.end < o.limit && o.end <= end_;
  }

  Ptr<Node> Replay(const Outcome& o, size_t start) {
    p_ = o.end;
    depth_peak_ = std::max(depth_peak_, depth_ + o.height);
    newline_seen_ = newline_seen_ || o.newline;
    if (o.failure) {
      Raise(*o.failure);
      return nullptr;
    }
    // The bodies of the heredocs waiting were read at its newline.
    if (o.newline) pending_ = {};
    for (const Heredoc& h : o.opened) {
      auto r = Make<Redirect>(base_ + static_cast<uint32_t>(start));
      pending_.Add({r.get(), h.delim, h.quoted, h.strip_tabs, ++heredoc_serial_});
      skimmed_.push_back(std::move(r));
    }
    // Skimmed nodes are dropped; the caller only looks at the kind.
    Ptr<Node> n = Placeholder(o.kind);
    n->pos = base_ + static_cast<uint32_t>(start);
    n->end = Pos();
    return n;
  }

  static Ptr<Node> Placeholder(NodeKind kind) {
    switch (kind) {
      case NodeKind::kCmdSubst:
        return MakeNode<CmdSubst>();
      case NodeKind::kArithmExp:
        return MakeNode<ArithmExp>();
      case NodeKind::kParamExp:
        return MakeNode<ParamExp>();
      case NodeKind::kArithmCmd:
        return MakeNode<ArithmCmd>();
      case NodeKind::kSubshell:
        return MakeNode<Subshell>();
      default:
        return MakeNode<Word>();
    }
  }

  // Arithmetic text up to `term` at paren depth 0: "))", "]", "}", ":}" (either character), or,
  // in a for loop's header, ";" or ";))" (either, with the ";" refused by the caller): Bash splits
  // that header at its semicolons whatever the parentheses.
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
      if (c == ';' && term.starts_with(";")) break;
      if (depth == 0 && brackets == 0) {
        if (term.ends_with("))")) {
          if (c == ')') {
            if (At(1) == ')') break;
            Fail("unexpected ) in arithmetic expression");
            return false;
          }
        } else if (term.find(c) != std::string_view::npos) {
          break;
        }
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
  std::optional<Failure> err_;
  PendingHeredocs pending_;
  std::vector<Ptr<Comment>> comments_;
  int skimming_ = 0;  // inside Extent: constructs are parsed only to find where they end
  std::vector<Ptr<Node>> skimmed_;  // what those parses built (see Extent)
  int depth_ = 0;                   // levels of nesting open (see Level)
  int depth_peak_ = 0;              // the most since the innermost Remembered began
  uint64_t heredoc_serial_ = 0;     // heredocs opened so far
  bool newline_seen_ = false;  // a newline was passed since the innermost Remembered began
  absl::flat_hash_map<uint64_t, Outcome> outcomes_;
};

}  // namespace

Result<std::unique_ptr<File>> Parse(std::string_view src, const ParseOptions& opts) {
  Parser p(src, opts);
  return p.Run();
}

}  // namespace hov::shell::syntax
