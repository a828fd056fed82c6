#include "utils/fuzzy/score.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "base/utf8/utf8.h"

namespace hov::utils {
namespace {

std::u32string ToRunes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    out.push_back(d.rune);
    i += d.size;
  }
  return out;
}

char32_t Lower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
}

bool IsUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return u_isupper(static_cast<UChar32>(r));
}

bool IsPathSep(char32_t r) { return r == '/' || r == '\\'; }

bool ConsiderAsEqual(char32_t a, char32_t b) { return a == b || (IsPathSep(a) && IsPathSep(b)); }

int ScoreSeparatorAtPos(char32_t before) {
  switch (before) {
    case '/':
    case '\\':
      return 5;
    case '_':
    case '-':
    case '.':
    case ' ':
    case '\'':
    case '"':
    case ':':
      return 4;
    default:
      return 0;
  }
}

bool RunesHasPrefix(const std::u32string& s, size_t from, const std::u32string& prefix) {
  if (s.size() - from < prefix.size()) return false;
  return s.compare(from, prefix.size(), prefix) == 0;
}

}  // namespace

FuzzyScore ScoreFuzzy(std::string_view target, std::string_view query, bool allow_non_contiguous) {
  FuzzyScore result;
  if (target.empty() || query.empty()) return result;
  const std::u32string Q = ToRunes(query);
  const std::u32string T = ToRunes(target);
  const size_t m = Q.size(), n = T.size();
  if (m > n) return result;
  std::u32string q(m, 0), t(n, 0);
  for (size_t i = 0; i < m; ++i) q[i] = Lower(Q[i]);
  for (size_t j = 0; j < n; ++j) t[j] = Lower(T[j]);

  // Row-major m x n tables of scores and run lengths.
  std::vector<int64_t> S(m * n, 0);
  std::vector<int32_t> R(m * n, 0);
  auto at = [n](size_t i, size_t j) { return i * n + j; };

  for (size_t i = 0; i < m; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const int64_t left = j > 0 ? S[at(i, j - 1)] : 0;
      const int64_t diag = (i > 0 && j > 0) ? S[at(i - 1, j - 1)] : 0;
      const int32_t run = (i > 0 && j > 0) ? R[at(i - 1, j - 1)] : 0;
      int64_t score = 0;
      if (!(i > 0 && diag == 0) && ConsiderAsEqual(q[i], t[j])) {
        score = 1;
        if (run > 0) score += 5 * run;
        if (Q[i] == T[j]) score += 1;
        if (j == 0) {
          score += 8;
        } else {
          int sep = ScoreSeparatorAtPos(T[j - 1]);
          if (sep > 0) {
            score += sep;
          } else if (IsUpper(T[j]) && run == 0) {
            score += 2;
          }
        }
      }
      if (score > 0 && diag + score >= left &&
          (allow_non_contiguous || i > 0 || RunesHasPrefix(t, j, q))) {
        S[at(i, j)] = diag + score;
        R[at(i, j)] = run + 1;
      } else {
        S[at(i, j)] = left;
        R[at(i, j)] = 0;
      }
    }
  }

  int64_t i = static_cast<int64_t>(m) - 1, j = static_cast<int64_t>(n) - 1;
  while (i >= 0 && j >= 0) {
    if (R[at(i, j)] == 0) {
      --j;
    } else {
      result.positions.push_back(static_cast<int>(j));
      --i;
      --j;
    }
  }
  std::reverse(result.positions.begin(), result.positions.end());
  result.score = S[at(m - 1, n - 1)];
  return result;
}

CharCounts StringToCharCounts(std::string_view s) {
  CharCounts counts{};
  for (unsigned char c : s) ++counts[c];
  counts['/'] = 0;
  counts['\\'] = 0;
  return counts;
}

bool EnoughCharsInTarget(const CharCounts& target, const CharCounts& query) {
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] < query[i]) return false;
  }
  return true;
}

bool ContainsQueryCharsInOrderCaseSensitive(std::string_view target, std::string_view query) {
  size_t ti = 0, qi = 0;
  while (qi < query.size()) {
    utf8::Decoded qd = utf8::DecodeRune(query.substr(qi));
    bool found = false;
    while (ti < target.size()) {
      utf8::Decoded td = utf8::DecodeRune(target.substr(ti));
      ti += td.size;
      if (ConsiderAsEqual(qd.rune, td.rune)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    qi += qd.size;
  }
  return true;
}

}  // namespace hov::utils
