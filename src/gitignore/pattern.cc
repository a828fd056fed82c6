#include "gitignore/pattern.h"

#include <algorithm>
#include <cctype>

namespace hov::gitignore {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

bool InClass(std::string_view cls, unsigned char c) {
  if (cls == "alnum") return std::isalnum(c);
  if (cls == "alpha") return std::isalpha(c);
  if (cls == "blank") return c == ' ' || c == '\t';
  if (cls == "cntrl") return std::iscntrl(c);
  if (cls == "digit") return std::isdigit(c);
  if (cls == "graph") return std::isgraph(c);
  if (cls == "lower") return std::islower(c);
  if (cls == "print") return std::isprint(c);
  if (cls == "punct") return std::ispunct(c);
  if (cls == "space") return std::isspace(c);
  if (cls == "upper") return std::isupper(c);
  if (cls == "xdigit") return std::isxdigit(c);
  return false;
}

// Evaluates the bracket expression starting at pat[p] == '[' against c. Returns false when the
// expression is malformed (unterminated), else sets *len to its length and *matched.
bool MatchBracket(std::string_view pat, std::size_t p, unsigned char c, std::size_t* len,
                  bool* matched) {
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pat.size() && (pat[i] == '!' || pat[i] == '^')) {
    negate = true;
    ++i;
  }
  bool hit = false;
  bool first = true;
  while (true) {
    if (i >= pat.size()) return false;
    unsigned char lo = static_cast<unsigned char>(pat[i]);
    if (lo == ']' && !first) break;
    first = false;
    if (lo == '[' && i + 1 < pat.size() && pat[i + 1] == ':') {
      std::size_t end = pat.find(":]", i + 2);
      if (end == kNpos) return false;
      if (InClass(pat.substr(i + 2, end - i - 2), c)) hit = true;
      i = end + 2;
      continue;
    }
    if (lo == '\\') {
      if (++i >= pat.size()) return false;
      lo = static_cast<unsigned char>(pat[i]);
    }
    ++i;
    unsigned char hi = lo;
    if (i + 1 < pat.size() && pat[i] == '-' && pat[i + 1] != ']') {
      std::size_t h = i + 1;
      if (pat[h] == '\\') {
        if (++h >= pat.size()) return false;
      }
      hi = static_cast<unsigned char>(pat[h]);
      i = h + 1;
    }
    if (lo <= c && c <= hi) hit = true;
  }
  *len = i + 1 - p;
  *matched = hit != negate;
  return true;
}

// Drops trailing spaces that are not escaped with a backslash.
std::string_view TrimTrailingSpaces(std::string_view s) {
  std::size_t keep = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      keep = i + 1;
    } else if (s[i] != ' ') {
      keep = i + 1;
    }
  }
  return s.substr(0, keep);
}

}  // namespace

bool MatchName(std::string_view pat, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star_p = kNpos, star_n = 0;
  while (n < name.size()) {
    if (p < pat.size()) {
      const char c = pat[p];
      if (c == '*') {
        while (p < pat.size() && pat[p] == '*') ++p;
        star_p = p;
        star_n = n;
        continue;
      }
      if (c == '?') {
        ++p;
        ++n;
        continue;
      }
      if (c == '[') {
        std::size_t len = 0;
        bool matched = false;
        if (!MatchBracket(pat, p, static_cast<unsigned char>(name[n]), &len, &matched)) {
          return false;
        }
        if (matched) {
          p += len;
          ++n;
          continue;
        }
      } else if (c == '\\') {
        if (p + 1 >= pat.size()) return false;
        if (pat[p + 1] == name[n]) {
          p += 2;
          ++n;
          continue;
        }
      } else if (c == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    if (star_p == kNpos) return false;
    p = star_p;
    n = ++star_n;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::vector<std::string_view> SplitComponents(std::string_view rel) {
  std::vector<std::string_view> out;
  if (rel.empty() || rel == ".") return out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = rel.find('/', start);
    std::string_view piece = rel.substr(start, slash == kNpos ? kNpos : slash - start);
    if (!piece.empty()) out.push_back(piece);
    if (slash == kNpos) break;
    start = slash + 1;
  }
  return out;
}

namespace {

bool HasGlobSyntax(std::string_view s) {
  return s.find_first_of("*?[\\") != kNpos;
}

}  // namespace

NameGlob::NameGlob(std::string_view glob) {
  const std::size_t first = glob.find_first_not_of('*');
  if (first == kNpos) {
    // All stars, or the empty piece of "a//b", which matches no component.
    if (!glob.empty()) kind_ = Kind::kAny;
    return;
  }
  const std::size_t last = glob.find_last_not_of('*');
  std::string_view inner = glob.substr(first, last + 1 - first);
  if (HasGlobSyntax(inner)) {
    kind_ = Kind::kGlob;
    text_ = std::string(glob);
  } else if (first > 0 && last + 1 == glob.size()) {
    kind_ = Kind::kSuffix;
    text_ = std::string(inner);
  } else if (first == 0 && last + 1 < glob.size()) {
    kind_ = Kind::kPrefix;
    text_ = std::string(inner);
  } else if (first == 0) {
    kind_ = Kind::kLiteral;
    text_ = std::string(glob);
  } else {
    kind_ = Kind::kGlob;  // "*x*": stars on both sides
    text_ = std::string(glob);
  }
}

bool NameGlob::Match(std::string_view name) const {
  switch (kind_) {
    case Kind::kLiteral: return name == text_;
    case Kind::kSuffix: return name.ends_with(text_);
    case Kind::kPrefix: return name.starts_with(text_);
    case Kind::kAny: return true;
    case Kind::kGlob: return MatchName(text_, name);
  }
  return false;
}

Pattern Pattern::Parse(std::string_view line) {
  Pattern p;
  if (!line.empty() && line.front() == '!') {
    p.inclusion_ = true;
    line.remove_prefix(1);
  }
  line = TrimTrailingSpaces(line);
  if (!line.empty() && line.back() == '/') {
    p.dir_only_ = true;
    line.remove_suffix(1);
  }
  if (line.empty()) {
    p.empty_ = true;
    return p;
  }
  if (line.find('/') == kNpos) {
    p.name_ = NameGlob(line);
    return p;
  }
  p.anchored_ = true;
  p.fixed_depth_ = true;
  if (line.front() == '/') line.remove_prefix(1);
  // Only one leading and one trailing slash are dropped: "a//b" keeps an empty piece, which no
  // component matches, so such a pattern matches nothing, as in git.
  for (std::size_t start = 0;;) {
    const std::size_t slash = line.find('/', start);
    std::string_view piece = line.substr(start, slash == kNpos ? kNpos : slash - start);
    Piece compiled;
    if (piece == "**") {
      compiled.any_dirs = true;
      p.fixed_depth_ = false;
    } else {
      compiled.glob = NameGlob(piece);
    }
    p.pieces_.push_back(std::move(compiled));
    if (slash == kNpos) break;
    start = slash + 1;
  }
  // "x/**" holds what lies inside x, not x itself: the final "**" covers one component or more.
  if (p.pieces_.back().any_dirs) {
    p.pieces_.back() = Piece{NameGlob(), false, true};
    p.pieces_.push_back(Piece{NameGlob(), true, false});
  }
  return p;
}

// Pieces against the components of dir and then name. "**" is a star over whole components, so
// the classic single-backtrack glob loop applies: linear in pieces times components.
bool Pattern::MatchAnchored(std::span<const std::string_view> dir, std::string_view name) const {
  const std::size_t n = dir.size() + 1;
  if (fixed_depth_ && pieces_.size() != n) return false;
  const Piece& last = pieces_.back();
  if (!last.any_dirs && !last.any_one && !last.glob.Match(name)) return false;
  auto component = [&](std::size_t i) { return i < dir.size() ? dir[i] : name; };
  auto piece_matches = [&](const Piece& piece, std::size_t i) {
    return piece.any_one || piece.glob.Match(component(i));
  };
  std::size_t pi = 0, ci = 0;
  std::size_t star_pi = kNpos, star_ci = 0;
  while (ci < n) {
    if (pi < pieces_.size() && pieces_[pi].any_dirs) {
      star_pi = ++pi;
      star_ci = ci;
      continue;
    }
    if (pi < pieces_.size() && piece_matches(pieces_[pi], ci)) {
      ++pi;
      ++ci;
      continue;
    }
    if (star_pi == kNpos) return false;
    pi = star_pi;
    ci = ++star_ci;
  }
  while (pi < pieces_.size() && pieces_[pi].any_dirs) ++pi;
  return pi == pieces_.size();
}

MatchResult Pattern::Match(std::span<const std::string_view> dir, std::string_view name,
                           bool is_dir) const {
  if (empty_ || (dir_only_ && !is_dir)) return MatchResult::kNoMatch;
  const bool hit = anchored_ ? MatchAnchored(dir, name) : name_.Match(name);
  if (!hit) return MatchResult::kNoMatch;
  return inclusion_ ? MatchResult::kInclude : MatchResult::kExclude;
}

MatchResult MatchLevel(const Level& level, std::span<const std::string_view> dir,
                       std::string_view name, bool is_dir) {
  for (auto it = level.rbegin(); it != level.rend(); ++it) {
    MatchResult r = it->Match(dir, name, is_dir);
    if (r != MatchResult::kNoMatch) return r;
  }
  return MatchResult::kNoMatch;
}

}  // namespace hov::gitignore
