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

bool MatchParts(const std::vector<std::string>& parts, std::size_t pi,
                std::span<const std::string_view> rel, std::size_t ri) {
  while (pi < parts.size()) {
    if (parts[pi] == "**") {
      if (pi + 1 == parts.size()) return rel.size() > ri;  // "x/**": something inside x
      for (std::size_t k = ri; k <= rel.size(); ++k) {
        if (MatchParts(parts, pi + 1, rel, k)) return true;
      }
      return false;
    }
    if (ri == rel.size() || !MatchName(parts[pi], rel[ri])) return false;
    ++pi;
    ++ri;
  }
  return ri == rel.size();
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

Pattern Pattern::Parse(std::string_view line, std::span<const std::string> domain) {
  Pattern p;
  p.domain_.assign(domain.begin(), domain.end());
  if (!line.empty() && line.front() == '!') {
    p.inclusion_ = true;
    line.remove_prefix(1);
  }
  line = TrimTrailingSpaces(line);
  if (!line.empty() && line.back() == '/') {
    p.dir_only_ = true;
    line.remove_suffix(1);
  }
  if (line.find('/') != kNpos) {
    p.anchored_ = true;
    if (line.front() == '/') line.remove_prefix(1);
    std::size_t start = 0;
    while (true) {
      std::size_t slash = line.find('/', start);
      p.parts_.emplace_back(line.substr(start, slash == kNpos ? kNpos : slash - start));
      if (slash == kNpos) break;
      start = slash + 1;
    }
    // "a//b" means "a/b" to git.
    std::erase_if(p.parts_, [](const std::string& s) { return s.empty(); });
  } else if (!line.empty()) {
    p.parts_.emplace_back(line);
  }
  p.empty_ = p.parts_.empty();
  return p;
}

MatchResult Pattern::Match(std::span<const std::string_view> components, bool is_dir) const {
  if (empty_ || components.size() <= domain_.size()) return MatchResult::kNoMatch;
  for (std::size_t i = 0; i < domain_.size(); ++i) {
    if (components[i] != domain_[i]) return MatchResult::kNoMatch;
  }
  if (dir_only_ && !is_dir) return MatchResult::kNoMatch;
  std::span<const std::string_view> rel = components.subspan(domain_.size());
  bool hit = anchored_ ? MatchParts(parts_, 0, rel, 0) : MatchName(parts_[0], rel.back());
  if (!hit) return MatchResult::kNoMatch;
  return inclusion_ ? MatchResult::kInclude : MatchResult::kExclude;
}

namespace {

Decision DecideExact(std::span<const Level* const> levels,
                     std::span<const std::string_view> components, bool is_dir) {
  for (std::size_t li = levels.size(); li-- > 0;) {
    const Level& level = *levels[li];
    for (auto it = level.rbegin(); it != level.rend(); ++it) {
      MatchResult r = it->Match(components, is_dir);
      if (r != MatchResult::kNoMatch) return Decision{r, li};
    }
  }
  return Decision{};
}

}  // namespace

Decision Decide(std::span<const Level* const> levels,
                std::span<const std::string_view> components, bool is_dir) {
  // Ancestors shallower than every domain cannot match anything; start below the smallest one.
  std::size_t min_domain = components.size();
  for (const Level* level : levels) {
    if (!level->empty()) min_domain = std::min(min_domain, level->front().domain().size());
  }
  for (std::size_t k = min_domain + 1; k < components.size(); ++k) {
    Decision d = DecideExact(levels, components.first(k), /*is_dir=*/true);
    if (d.result == MatchResult::kExclude) return d;
  }
  return DecideExact(levels, components, is_dir);
}

}  // namespace hov::gitignore
