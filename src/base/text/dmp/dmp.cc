#include "base/text/dmp/dmp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include "absl/time/clock.h"
#include "base/utf8/utf8.h"
#include "utf8proc.h"

namespace hov::dmp {
namespace {

using Str = std::u32string;
using View = std::u32string_view;
constexpr Operation kDelete = Operation::kDelete;
constexpr Operation kEqual = Operation::kEqual;
constexpr Operation kInsert = Operation::kInsert;

// Invalid bytes 0x80..0xFF travel as U+DC80..U+DCFF.
constexpr char32_t kEscapeBase = 0xDC00;
constexpr bool IsEscapedByte(char32_t r) { return r >= 0xDC80 && r <= 0xDCFF; }

// hay.find(needle, from) without the quadratic worst case of comparing at every position,
// which long runs of one character hit and which would overrun the diff's deadline. The
// simple search is fastest on ordinary text, so it runs until it has compared a few times the
// input's length, then glibc's memmem (the linear two-way algorithm) takes over; a memmem hit
// that is not on a character boundary is skipped.
size_t Find(View hay, View needle, size_t from = 0) {
  if (from > hay.size() || needle.size() > hay.size() - from) return View::npos;
  if (needle.size() <= 1) return needle.empty() ? from : hay.find(needle[0], from);
  const size_t last = hay.size() - needle.size();
  size_t budget = 4 * (hay.size() - from) + 256;
  size_t i = from;
  for (;;) {
    const char32_t* p = std::char_traits<char32_t>::find(hay.data() + i, last - i + 1, needle[0]);
    if (p == nullptr) return View::npos;
    i = p - hay.data();
    size_t k = 1;
    while (k < needle.size() && hay[i + k] == needle[k]) ++k;
    if (k == needle.size()) return i;
    if (++i > last) return View::npos;
    if (k >= budget) break;
    budget -= k;
  }
  const char* base = reinterpret_cast<const char*>(hay.data());
  const char* p = base + i * sizeof(char32_t);
  const char* end = base + hay.size() * sizeof(char32_t);
  const size_t needle_bytes = needle.size() * sizeof(char32_t);
  while (static_cast<size_t>(end - p) >= needle_bytes) {
    const void* hit = memmem(p, end - p, needle.data(), needle_bytes);
    if (hit == nullptr) return View::npos;
    const size_t off = static_cast<const char*>(hit) - base;
    if (off % sizeof(char32_t) == 0) return off / sizeof(char32_t);
    p = static_cast<const char*>(hit) + 1;
  }
  return View::npos;
}

size_t CommonPrefix(View a, View b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t CommonSuffix(View a, View b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

// Length of the longest suffix of a that is a prefix of b, in linear time: the
// Knuth-Morris-Pratt automaton of b run over a ends in the state of that prefix.
size_t CommonOverlap(View a, View b) {
  if (a.empty() || b.empty()) return 0;
  if (a.size() > b.size()) {
    a = a.substr(a.size() - b.size());
  } else if (a.size() < b.size()) {
    b = b.substr(0, a.size());
  }
  if (a == b) return a.size();
  std::vector<uint32_t> fail(b.size(), 0);  // longest proper border of b[0..i]
  for (size_t i = 1, k = 0; i < b.size(); ++i) {
    while (k > 0 && b[i] != b[k]) k = fail[k - 1];
    if (b[i] == b[k]) ++k;
    fail[i] = static_cast<uint32_t>(k);
  }
  size_t state = 0;
  for (char32_t c : a) {
    while (state > 0 && (state == b.size() || c != b[state])) state = fail[state - 1];
    if (c == b[state]) ++state;
  }
  return state;
}

struct Context {
  absl::Time deadline;
  bool half_match;
};

Diffs Main(View text1, View text2, const Context& ctx);

struct HalfMatchResult {
  View long_a, long_b, short_a, short_b, common;
};

// Whether a substring of shorttext equal to the quarter of longtext starting at i extends to a
// common part at least half as long as longtext.
std::optional<HalfMatchResult> HalfMatchAt(View longtext, View shorttext, size_t i,
                                           absl::Time deadline) {
  const View seed = longtext.substr(i, longtext.size() / 4);
  std::optional<HalfMatchResult> best;
  size_t best_len = 0;
  for (size_t j = Find(shorttext, seed); j != View::npos; j = Find(shorttext, seed, j + 1)) {
    const size_t prefix = CommonPrefix(longtext.substr(i), shorttext.substr(j));
    const size_t suffix = CommonSuffix(longtext.substr(0, i), shorttext.substr(0, j));
    // On repetitive text the seed occurs almost everywhere and this loop is quadratic; past the
    // deadline the speed-up is dropped and the bisection gives up at once.
    if (absl::Now() > deadline) return std::nullopt;
    if (best_len < prefix + suffix) {
      best_len = prefix + suffix;
      best = HalfMatchResult{longtext.substr(0, i - suffix), longtext.substr(i + prefix),
                             shorttext.substr(0, j - suffix), shorttext.substr(j + prefix),
                             shorttext.substr(j - suffix, suffix + prefix)};
    }
  }
  if (best_len * 2 >= longtext.size()) return best;
  return std::nullopt;
}

// Splits the problem in two around a long common middle. The result can be non-minimal,
// which is why it is off when the diff has no deadline.
struct HalfMatch {
  View text1_a, text1_b, text2_a, text2_b, common;
};

std::optional<HalfMatch> FindHalfMatch(View text1, View text2, absl::Time deadline) {
  const bool one_longer = text1.size() > text2.size();
  const View longtext = one_longer ? text1 : text2;
  const View shorttext = one_longer ? text2 : text1;
  if (longtext.size() < 4 || shorttext.size() * 2 < longtext.size()) return std::nullopt;
  auto hm1 = HalfMatchAt(longtext, shorttext, (longtext.size() + 3) / 4, deadline);
  auto hm2 = HalfMatchAt(longtext, shorttext, (longtext.size() + 1) / 2, deadline);
  std::optional<HalfMatchResult> hm;
  if (!hm1 && !hm2) return std::nullopt;
  if (!hm2) {
    hm = hm1;
  } else if (!hm1) {
    hm = hm2;
  } else {
    hm = hm1->common.size() > hm2->common.size() ? hm1 : hm2;
  }
  if (one_longer) return HalfMatch{hm->long_a, hm->long_b, hm->short_a, hm->short_b, hm->common};
  return HalfMatch{hm->short_a, hm->short_b, hm->long_a, hm->long_b, hm->common};
}

Diffs BisectSplit(View text1, View text2, size_t x, size_t y, const Context& ctx) {
  Diffs diffs = Main(text1.substr(0, x), text2.substr(0, y), ctx);
  Diffs rest = Main(text1.substr(x), text2.substr(y), ctx);
  diffs.insert(diffs.end(), std::make_move_iterator(rest.begin()),
               std::make_move_iterator(rest.end()));
  return diffs;
}

// Myers' middle snake, searched from both ends at once; the texts are split at the snake and
// each half is diffed on its own. Past the deadline it gives up with delete-all/insert-all.
Diffs Bisect(View text1, View text2, const Context& ctx) {
  const ptrdiff_t len1 = static_cast<ptrdiff_t>(text1.size());
  const ptrdiff_t len2 = static_cast<ptrdiff_t>(text2.size());
  const ptrdiff_t max_d = (len1 + len2 + 1) / 2;
  const ptrdiff_t v_offset = max_d;
  const ptrdiff_t v_length = 2 * max_d;
  std::vector<ptrdiff_t> v1(v_length + 2, -1);
  std::vector<ptrdiff_t> v2(v_length + 2, -1);
  v1[v_offset + 1] = 0;
  v2[v_offset + 1] = 0;
  const ptrdiff_t delta = len1 - len2;
  // With an odd delta the forward path collides with the reverse one, else the reverse path
  // collides with the forward one.
  const bool front = (delta % 2 != 0);
  ptrdiff_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
  const bool timed = ctx.deadline != absl::InfiniteFuture();
  for (ptrdiff_t d = 0; d < max_d; ++d) {
    if (timed && absl::Now() > ctx.deadline) break;
    for (ptrdiff_t k1 = -d + k1start; k1 < d + 1 - k1end; k1 += 2) {
      const ptrdiff_t k1_offset = v_offset + k1;
      ptrdiff_t x1;
      if (k1 == -d || (k1 != d && v1[k1_offset - 1] < v1[k1_offset + 1])) {
        x1 = v1[k1_offset + 1];
      } else {
        x1 = v1[k1_offset - 1] + 1;
      }
      ptrdiff_t y1 = x1 - k1;
      while (x1 < len1 && y1 < len2 && text1[x1] == text2[y1]) {
        ++x1;
        ++y1;
      }
      v1[k1_offset] = x1;
      if (x1 > len1) {
        k1end += 2;  // ran off the right of the graph
      } else if (y1 > len2) {
        k1start += 2;  // ran off the bottom
      } else if (front) {
        const ptrdiff_t k2_offset = v_offset + delta - k1;
        if (k2_offset >= 0 && k2_offset < v_length && v2[k2_offset] != -1) {
          const ptrdiff_t x2 = len1 - v2[k2_offset];
          if (x1 >= x2) return BisectSplit(text1, text2, x1, y1, ctx);
        }
      }
    }
    for (ptrdiff_t k2 = -d + k2start; k2 < d + 1 - k2end; k2 += 2) {
      const ptrdiff_t k2_offset = v_offset + k2;
      ptrdiff_t x2;
      if (k2 == -d || (k2 != d && v2[k2_offset - 1] < v2[k2_offset + 1])) {
        x2 = v2[k2_offset + 1];
      } else {
        x2 = v2[k2_offset - 1] + 1;
      }
      ptrdiff_t y2 = x2 - k2;
      while (x2 < len1 && y2 < len2 && text1[len1 - x2 - 1] == text2[len2 - y2 - 1]) {
        ++x2;
        ++y2;
      }
      v2[k2_offset] = x2;
      if (x2 > len1) {
        k2end += 2;
      } else if (y2 > len2) {
        k2start += 2;
      } else if (!front) {
        const ptrdiff_t k1_offset = v_offset + delta - k2;
        if (k1_offset >= 0 && k1_offset < v_length && v1[k1_offset] != -1) {
          const ptrdiff_t x1 = v1[k1_offset];
          const ptrdiff_t y1 = v_offset + x1 - k1_offset;
          if (x1 >= len1 - x2) return BisectSplit(text1, text2, x1, y1, ctx);
        }
      }
    }
  }
  // Out of time (or no common subsequence at all).
  return {{kDelete, Str(text1)}, {kInsert, Str(text2)}};
}

// The diff of two texts that share no prefix or suffix.
Diffs Compute(View text1, View text2, const Context& ctx) {
  if (text1.empty()) return {{kInsert, Str(text2)}};
  if (text2.empty()) return {{kDelete, Str(text1)}};
  const bool one_longer = text1.size() > text2.size();
  const View longtext = one_longer ? text1 : text2;
  const View shorttext = one_longer ? text2 : text1;
  if (size_t i = Find(longtext, shorttext); i != View::npos) {
    const Operation op = one_longer ? kDelete : kInsert;
    return {{op, Str(longtext.substr(0, i))},
            {kEqual, Str(shorttext)},
            {op, Str(longtext.substr(i + shorttext.size()))}};
  }
  if (shorttext.size() == 1) return {{kDelete, Str(text1)}, {kInsert, Str(text2)}};
  if (ctx.half_match) {
    if (auto hm = FindHalfMatch(text1, text2, ctx.deadline)) {
      Diffs diffs = Main(hm->text1_a, hm->text2_a, ctx);
      Diffs rest = Main(hm->text1_b, hm->text2_b, ctx);
      diffs.push_back({kEqual, Str(hm->common)});
      diffs.insert(diffs.end(), std::make_move_iterator(rest.begin()),
                   std::make_move_iterator(rest.end()));
      return diffs;
    }
  }
  return Bisect(text1, text2, ctx);
}

Diffs Main(View text1, View text2, const Context& ctx) {
  if (text1 == text2) {
    if (text1.empty()) return {};
    return {{kEqual, Str(text1)}};
  }
  const size_t prefix = CommonPrefix(text1, text2);
  const View common_prefix = text1.substr(0, prefix);
  text1.remove_prefix(prefix);
  text2.remove_prefix(prefix);
  const size_t suffix = CommonSuffix(text1, text2);
  const View common_suffix = text1.substr(text1.size() - suffix);
  text1.remove_suffix(suffix);
  text2.remove_suffix(suffix);

  Diffs diffs = Compute(text1, text2, ctx);
  if (prefix > 0) diffs.insert(diffs.begin(), Diff{kEqual, Str(common_prefix)});
  if (suffix > 0) diffs.push_back({kEqual, Str(common_suffix)});
  DiffCleanupMerge(diffs);
  return diffs;
}

bool EndsWith(View s, View suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool StartsWith(View s, View prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Unicode letter or number, and white space, as the standard score classifies characters.
bool IsAlnum(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  if (IsEscapedByte(c) || !utf8::ValidRune(c)) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// White space as the cleanup's boundary scores see it: wider than strings::IsSpace (the
// information separators 0x1C-0x1F and every separator or white-space bidi class count).
bool IsCleanupSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F);
  if (IsEscapedByte(c) || !utf8::ValidRune(c)) return false;
  const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  return p->category == UTF8PROC_CATEGORY_ZS || p->bidi_class == UTF8PROC_BIDI_CLASS_WS ||
         p->bidi_class == UTF8PROC_BIDI_CLASS_B || p->bidi_class == UTF8PROC_BIDI_CLASS_S;
}

bool EndsWithBlankLine(View s) { return EndsWith(s, U"\n\n") || EndsWith(s, U"\n\r\n"); }
bool StartsWithBlankLine(View s) {
  return StartsWith(s, U"\n\n") || StartsWith(s, U"\n\r\n") || StartsWith(s, U"\r\n\n") ||
         StartsWith(s, U"\r\n\r\n");
}

}  // namespace

std::string Diff::Utf8() const { return Encode(text); }

std::u32string Decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto b = static_cast<unsigned char>(utf8[0]);
    if (b < 0x80) {
      out.push_back(b);
      utf8.remove_prefix(1);
      continue;
    }
    const utf8::Decoded d = utf8::DecodeRune(utf8);
    out.push_back(utf8::IsInvalid(d) ? kEscapeBase + b : d.rune);
    utf8.remove_prefix(d.size);
  }
  return out;
}

std::string Encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t r : text) {
    if (r < 0x80) {
      out.push_back(static_cast<char>(r));
    } else if (IsEscapedByte(r)) {
      out.push_back(static_cast<char>(r - kEscapeBase));
    } else {
      utf8::AppendRune(out, r);
    }
  }
  return out;
}

Diffs DiffMain(std::u32string_view text1, std::u32string_view text2, const Options& opts) {
  const bool timed = opts.timeout > absl::ZeroDuration();
  const Context ctx{timed ? absl::Now() + opts.timeout : absl::InfiniteFuture(), timed};
  return Main(text1, text2, ctx);
}

Diffs DiffMain(std::string_view text1, std::string_view text2, const Options& opts) {
  return DiffMain(Decode(text1), Decode(text2), opts);
}

void DiffCleanupMerge(Diffs& diffs) {
  if (diffs.empty()) return;
  diffs.push_back({kEqual, {}});  // sentinel that closes the last run
  size_t pointer = 0;
  size_t count_delete = 0, count_insert = 0;
  Str text_delete, text_insert;
  while (pointer < diffs.size()) {
    Diff& cur = diffs[pointer];
    if (cur.op == kInsert) {
      ++count_insert;
      text_insert += cur.text;
      ++pointer;
      continue;
    }
    if (cur.op == kDelete) {
      ++count_delete;
      text_delete += cur.text;
      ++pointer;
      continue;
    }
    if (count_delete + count_insert > 1) {
      if (count_delete != 0 && count_insert != 0) {
        // Move a common prefix to the equality before and a common suffix to the one after.
        size_t n = CommonPrefix(text_insert, text_delete);
        if (n != 0) {
          const ptrdiff_t x = static_cast<ptrdiff_t>(pointer - count_delete - count_insert) - 1;
          if (x >= 0 && diffs[x].op == kEqual) {
            diffs[x].text.append(text_insert, 0, n);
          } else {
            diffs.insert(diffs.begin(), Diff{kEqual, text_insert.substr(0, n)});
            ++pointer;
          }
          text_insert.erase(0, n);
          text_delete.erase(0, n);
        }
        n = CommonSuffix(text_insert, text_delete);
        if (n != 0) {
          diffs[pointer].text.insert(0, text_insert, text_insert.size() - n, n);
          text_insert.resize(text_insert.size() - n);
          text_delete.resize(text_delete.size() - n);
        }
      }
      const size_t start = pointer - count_delete - count_insert;
      diffs.erase(diffs.begin() + start, diffs.begin() + pointer);
      size_t added = 0;
      if (!text_delete.empty()) {
        diffs.insert(diffs.begin() + start + added, Diff{kDelete, std::move(text_delete)});
        ++added;
      }
      if (!text_insert.empty()) {
        diffs.insert(diffs.begin() + start + added, Diff{kInsert, std::move(text_insert)});
        ++added;
      }
      pointer = start + added + 1;
    } else if (pointer != 0 && diffs[pointer - 1].op == kEqual) {
      diffs[pointer - 1].text += cur.text;
      diffs.erase(diffs.begin() + pointer);
    } else {
      ++pointer;
    }
    count_insert = count_delete = 0;
    text_delete.clear();
    text_insert.clear();
  }
  if (diffs.back().text.empty()) diffs.pop_back();

  // A single edit between equalities that can slide over one of them absorbs it:
  // A<ins>BA</ins>C becomes <ins>AB</ins>AC.
  bool changes = false;
  for (size_t p = 1; p + 1 < diffs.size(); ++p) {
    if (diffs[p - 1].op != kEqual || diffs[p + 1].op != kEqual) continue;
    Str& prev = diffs[p - 1].text;
    Str& edit = diffs[p].text;
    Str& next = diffs[p + 1].text;
    if (EndsWith(edit, prev)) {
      if (!prev.empty()) {
        edit = prev + edit.substr(0, edit.size() - prev.size());
        next = prev + next;
      }
      diffs.erase(diffs.begin() + (p - 1));
      changes = true;
    } else if (StartsWith(edit, next)) {
      prev += next;
      edit = edit.substr(next.size()) + next;
      diffs.erase(diffs.begin() + (p + 1));
      changes = true;
    }
  }
  if (changes) DiffCleanupMerge(diffs);
}

int SemanticScore(std::u32string_view one, std::u32string_view two) {
  if (one.empty() || two.empty()) return 6;  // the edges are the best
  const char32_t c1 = one.back();
  const char32_t c2 = two.front();
  const bool non_alnum1 = !IsAlnum(c1);
  const bool non_alnum2 = !IsAlnum(c2);
  const bool space1 = non_alnum1 && IsCleanupSpace(c1);
  const bool space2 = non_alnum2 && IsCleanupSpace(c2);
  const bool break1 = space1 && (c1 == '\r' || c1 == '\n');
  const bool break2 = space2 && (c2 == '\r' || c2 == '\n');
  const bool blank1 = break1 && EndsWithBlankLine(one);
  const bool blank2 = break2 && StartsWithBlankLine(two);
  if (blank1 || blank2) return 5;
  if (break1 || break2) return 4;
  if (non_alnum1 && !space1 && space2) return 3;
  if (space1 || space2) return 2;
  if (non_alnum1 || non_alnum2) return 1;
  return 0;
}

void DiffCleanupSemanticLossless(Diffs& diffs, BoundaryScoreFn score) {
  Str window;
  for (ptrdiff_t p = 1; p + 1 < static_cast<ptrdiff_t>(diffs.size()); ++p) {
    if (diffs[p - 1].op != kEqual || diffs[p + 1].op != kEqual) continue;
    // Sliding the edit keeps equality1 + edit + equality2 the same text, so every placement is
    // a start offset of the edit inside that one window.
    const size_t len1 = diffs[p - 1].text.size();
    const size_t m = diffs[p].text.size();
    window.clear();
    window.append(diffs[p - 1].text).append(diffs[p].text).append(diffs[p + 1].text);
    const View w(window);
    auto placement_score = [&](size_t start) {
      return score(w.substr(0, start), w.substr(start, m)) +
             score(w.substr(start, m), w.substr(start + m));
    };

    // First shift the edit as far left as it goes, then step right one character at a time
    // while the character leaving the edit's front equals the one entering at its back.
    size_t start = len1 - CommonSuffix(w.substr(0, len1), w.substr(len1, m));
    size_t best = start;
    int best_score = placement_score(start);
    while (m > 0 && start + m < w.size() && w[start] == w[start + m]) {
      ++start;
      const int s = placement_score(start);
      if (s >= best_score) {  // ties go to the later placement
        best_score = s;
        best = start;
      }
    }

    if (best != len1) {
      Str edit(w.substr(best, m));
      Str equality2(w.substr(best + m));
      if (best > 0) {
        diffs[p - 1].text.assign(w.substr(0, best));
      } else {
        diffs.erase(diffs.begin() + (p - 1));
        --p;
      }
      diffs[p].text = std::move(edit);
      if (!equality2.empty()) {
        diffs[p + 1].text = std::move(equality2);
      } else {
        diffs.erase(diffs.begin() + (p + 1));
        --p;
      }
    }
  }
}

void DiffCleanupSemantic(Diffs& diffs) {
  bool changes = false;
  std::vector<ptrdiff_t> equalities;  // indexes of the equalities seen so far
  bool has_last = false;              // a non-empty last equality that may be eliminated
  size_t last_len = 0;
  // Edit lengths before (1) and after (2) the last equality.
  size_t ins1 = 0, del1 = 0, ins2 = 0, del2 = 0;
  for (ptrdiff_t p = 0; p < static_cast<ptrdiff_t>(diffs.size()); ++p) {
    if (diffs[p].op == kEqual) {
      equalities.push_back(p);
      ins1 = ins2;
      del1 = del2;
      ins2 = del2 = 0;
      last_len = diffs[p].text.size();
      has_last = last_len != 0;
      continue;
    }
    (diffs[p].op == kInsert ? ins2 : del2) += diffs[p].text.size();
    if (has_last && last_len <= std::max(ins1, del1) && last_len <= std::max(ins2, del2)) {
      // The equality is no longer than the edits around it: make it a delete and an insert.
      const ptrdiff_t e = equalities.back();
      Str text = diffs[e].text;
      diffs.insert(diffs.begin() + e, Diff{kDelete, std::move(text)});
      diffs[e + 1].op = kInsert;
      equalities.pop_back();
      // The equality before it needs another look too.
      if (!equalities.empty()) equalities.pop_back();
      p = equalities.empty() ? -1 : equalities.back();
      ins1 = del1 = ins2 = del2 = 0;
      has_last = false;
      changes = true;
    }
  }
  if (changes) DiffCleanupMerge(diffs);
  DiffCleanupSemanticLossless(diffs);

  // A deletion and an insertion that overlap by at least half of either: keep the overlap.
  // <del>abcxxx</del><ins>xxxdef</ins> becomes <del>abc</del>xxx<ins>def</ins>.
  for (size_t p = 1; p < diffs.size(); ++p) {
    if (diffs[p - 1].op != kDelete || diffs[p].op != kInsert) continue;
    Str deletion = diffs[p - 1].text;
    Str insertion = diffs[p].text;
    const size_t overlap1 = CommonOverlap(deletion, insertion);
    const size_t overlap2 = CommonOverlap(insertion, deletion);
    if (overlap1 >= overlap2) {
      if (overlap1 * 2 >= deletion.size() || overlap1 * 2 >= insertion.size()) {
        diffs.insert(diffs.begin() + p, Diff{kEqual, insertion.substr(0, overlap1)});
        diffs[p - 1].text = deletion.substr(0, deletion.size() - overlap1);
        diffs[p + 1].text = insertion.substr(overlap1);
        ++p;
      }
    } else if (overlap2 * 2 >= deletion.size() || overlap2 * 2 >= insertion.size()) {
      // Reverse overlap: the insertion comes first.
      diffs.insert(diffs.begin() + p, Diff{kEqual, deletion.substr(0, overlap2)});
      diffs[p - 1] = Diff{kInsert, insertion.substr(0, insertion.size() - overlap2)};
      diffs[p + 1] = Diff{kDelete, deletion.substr(overlap2)};
      ++p;
    }
    ++p;
  }
}

std::u32string DiffText1(const Diffs& diffs) {
  Str out;
  for (const Diff& d : diffs) {
    if (d.op != kInsert) out += d.text;
  }
  return out;
}

std::u32string DiffText2(const Diffs& diffs) {
  Str out;
  for (const Diff& d : diffs) {
    if (d.op != kDelete) out += d.text;
  }
  return out;
}

}  // namespace hov::dmp
