// Brace expansion is done by Bash after parsing, on unquoted text only: {a,b} (a list with at
// least one comma at its own nesting level) or {x..y[..step]} (a sequence of integers or single
// letters). Anything else keeps its braces as literal text.
#include <optional>

#include "shell/syntax/syntax.h"

namespace hov::shell::syntax {
namespace {

struct Atom {
  int part = -1;     // index of a non-literal part; -1 for a character of a literal
  std::string text;  // the character, or a backslash and the escaped character
  char special = 0;  // '{', ',' or '}' when unescaped
  uint32_t pos = 0, end = 0;
};

bool IsInt(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsLetter(std::string_view s) {
  return s.size() == 1 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

class Splitter {
 public:
  explicit Splitter(std::vector<Ptr<Node>>& parts) : parts_(parts) {
    for (size_t i = 0; i < parts.size(); i++) {
      if (parts[i]->kind != NodeKind::kLit) {
        Atom a;
        a.part = static_cast<int>(i);
        a.pos = parts[i]->pos;
        a.end = parts[i]->end;
        atoms_.push_back(std::move(a));
        continue;
      }
      const auto& lit = static_cast<const Lit&>(*parts[i]);
      const std::string& v = lit.value;
      // Offsets are exact when the literal was read straight from the source.
      bool exact = lit.end - lit.pos == v.size();
      for (size_t k = 0; k < v.size(); k++) {
        Atom a;
        a.pos = exact ? lit.pos + static_cast<uint32_t>(k) : lit.pos;
        if (v[k] == '\\' && k + 1 < v.size()) {
          a.text = v.substr(k, 2);
          k++;
        } else {
          a.text = std::string(1, v[k]);
          if (v[k] == '{' || v[k] == ',' || v[k] == '}') a.special = v[k];
        }
        a.end = exact ? lit.pos + static_cast<uint32_t>(k + 1) : lit.end;
        atoms_.push_back(std::move(a));
      }
    }
    MatchBraces();
  }

  bool Run() {
    std::vector<Ptr<Node>> out;
    Build(0, atoms_.size(), 0, out);
    if (!changed_) return false;
    parts_ = std::move(out);
    return true;
  }

 private:
  void Emit(size_t i, std::vector<Ptr<Node>>& out) {
    const Atom& a = atoms_[i];
    if (a.part >= 0) {
      out.push_back(std::move(parts_[a.part]));
      return;
    }
    if (!out.empty() && out.back()->kind == NodeKind::kLit) {
      auto& l = static_cast<Lit&>(*out.back());
      l.value += a.text;
      l.end = a.end;
      return;
    }
    auto l = MakeNode<Lit>();
    l->pos = a.pos;
    l->end = a.end;
    l->value = a.text;
    out.push_back(std::move(l));
  }

  // Pairs every '{' with its '}' and lists the commas at each pair's own level, in one pass: a
  // scan from each '{' instead would be quadratic in a word of many braces.
  void MatchBraces() {
    close_.assign(atoms_.size(), kNone);
    commas_.assign(atoms_.size(), {});
    std::vector<size_t> open;
    for (size_t k = 0; k < atoms_.size(); k++) {
      char c = atoms_[k].special;
      if (c == '{') {
        open.push_back(k);
      } else if (c == '}' && !open.empty()) {
        close_[open.back()] = k;
        open.pop_back();
      } else if (c == ',' && !open.empty()) {
        commas_[open.back()].push_back(k);
      }
    }
  }

  Ptr<Word> Segment(size_t from, size_t to, uint32_t pos, int depth) {
    auto w = MakeNode<Word>();
    w->pos = from < to ? atoms_[from].pos : pos;
    w->end = from < to ? atoms_[to - 1].end : pos;
    Build(from, to, depth, w->parts);
    return w;
  }

  std::optional<std::vector<std::string>> Sequence(size_t from, size_t to) {
    std::string inner;
    for (size_t k = from; k < to; k++) {
      // Stops at the first brace, so that nested pairs are not read once per enclosing pair.
      if (atoms_[k].part >= 0 || atoms_[k].text.size() != 1 || atoms_[k].special) {
        return std::nullopt;
      }
      inner += atoms_[k].text;
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
      size_t d = inner.find("..", start);
      if (d == std::string::npos) {
        pieces.push_back(inner.substr(start));
        break;
      }
      pieces.push_back(inner.substr(start, d - start));
      start = d + 2;
    }
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    bool ints = IsInt(pieces[0]) && IsInt(pieces[1]);
    bool letters = IsLetter(pieces[0]) && IsLetter(pieces[1]);
    if (!ints && !letters) return std::nullopt;
    if (pieces.size() == 3 && !IsInt(pieces[2])) return std::nullopt;
    return pieces;
  }

  // `depth`: brace expressions around this range. Past the nesting cap the text stays literal
  // inside the expression around it, so the tree keeps a depth that printing can take.
  void Build(size_t from, size_t to, int depth, std::vector<Ptr<Node>>& out) {
    size_t i = from;
    while (i < to) {
      size_t close = atoms_[i].special == '{' ? close_[i] : kNone;
      if (close == kNone || close >= to || depth >= kMaxNestingDepth) {
        Emit(i++, out);
        continue;
      }
      auto b = MakeNode<BraceExp>();
      b->pos = atoms_[i].pos;
      b->end = atoms_[close].end;
      if (!commas_[i].empty()) {
        size_t start = i + 1;
        for (size_t c : commas_[i]) {
          b->elems.push_back(Segment(start, c, atoms_[c].pos, depth + 1));
          start = c + 1;
        }
        b->elems.push_back(Segment(start, close, atoms_[close].pos, depth + 1));
      } else if (auto seq = Sequence(i + 1, close)) {
        b->sequence = true;
        uint32_t pos = atoms_[i].end;
        for (auto& piece : *seq) {
          auto w = MakeNode<Word>();
          auto l = MakeNode<Lit>();
          l->pos = w->pos = pos;
          l->end = w->end = pos + static_cast<uint32_t>(piece.size());
          l->value = piece;
          pos = l->end + 2;
          w->parts.push_back(std::move(l));
          b->elems.push_back(std::move(w));
        }
      } else {
        Emit(i++, out);
        continue;
      }
      changed_ = true;
      out.push_back(std::move(b));
      i = close + 1;
    }
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);

  std::vector<Ptr<Node>>& parts_;
  std::vector<Atom> atoms_;
  std::vector<size_t> close_;                // for each '{', its '}' (or kNone)
  std::vector<std::vector<size_t>> commas_;  // for each '{', the commas at its level
  bool changed_ = false;
};

}  // namespace

bool SplitBraces(Word& word) {
  bool any_brace = false;
  for (auto& p : word.parts) {
    if (p->kind == NodeKind::kLit &&
        static_cast<const Lit&>(*p).value.find('{') != std::string::npos) {
      any_brace = true;
    }
  }
  if (!any_brace) return false;
  return Splitter(word.parts).Run();
}

}  // namespace hov::shell::syntax
