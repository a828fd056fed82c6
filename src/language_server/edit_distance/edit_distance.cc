#include "language_server/edit_distance/edit_distance.h"

#include <algorithm>
#include <vector>

#include "base/text/lcs/lcs.h"
#include "base/utf8/utf8.h"

namespace hov::edit_distance {
namespace {

// Above this product of byte lengths the quadratic programme costs too much.
constexpr int64_t kExactLimit = 20 * (int64_t{1} << 20);

// The runes of s and, when `starts` is given, the byte offset of each rune plus the end.
std::vector<char32_t> Runes(std::string_view s, std::vector<int64_t>* starts) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  if (starts != nullptr) starts->reserve(s.size() + 1);
  for (size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    if (starts != nullptr) starts->push_back(static_cast<int64_t>(i));
    out.push_back(d.rune);
    i += d.size;
  }
  if (starts != nullptr) starts->push_back(static_cast<int64_t>(s.size()));
  return out;
}

Match RuneOffsetsToByteOffsets(const std::vector<int64_t>& starts, int64_t distance,
                               int64_t start_rune, int64_t end_rune) {
  return Match{distance, starts[start_rune], starts[end_rune]};
}

Match Exact(const std::vector<char32_t>& q, const std::vector<char32_t>& t) {
  const auto nt = static_cast<int64_t>(t.size()), nq = static_cast<int64_t>(q.size());
  // A match may begin anywhere in the text at no cost.
  std::vector<int64_t> cost(nt + 1, 0), start(nt + 1);
  for (int64_t j = 0; j <= nt; ++j) start[j] = j;
  for (int64_t i = 1; i <= nq; ++i) {
    int64_t diag_c = cost[0], diag_s = start[0];
    cost[0] = i;
    start[0] = 0;
    const char32_t r = q[i - 1];
    for (int64_t j = 1; j <= nt; ++j) {
      const int64_t above_c = cost[j], above_s = start[j];
      const int64_t left_c = cost[j - 1], left_s = start[j - 1];
      if (r == t[j - 1]) {
        cost[j] = diag_c;
        start[j] = diag_s;
      } else {
        const int64_t m = std::min({left_c, diag_c, above_c});
        cost[j] = 1 + m;
        start[j] = left_c == m ? left_s : above_c == m ? above_s : diag_s;
      }
      diag_c = above_c;
      diag_s = above_s;
    }
  }
  Match best{std::max(nt, nq), 0, nt};
  for (int64_t j = 0; j <= nt; ++j) {
    if (cost[j] < best.distance) best = Match{cost[j], start[j], j};
  }
  return best;
}

Result<Match> Heuristic(const Context& ctx, const std::vector<char32_t>& q,
                        const std::vector<char32_t>& t) {
  lcs::Preprocessed p = lcs::Preprocess<char32_t>(q, t);
  HOV_ASSIGN_OR_RETURN(std::vector<int64_t> blocks,
                       lcs::Compute(ctx, p.a, p.b, p.max_a, p.max_b, lcs::Algorithm::kHistogram));
  blocks = lcs::Cleanup(p.a, p.b, std::move(blocks));
  const auto nq = static_cast<int64_t>(q.size());
  Match best{nq, 0, 0};
  int64_t prev_q = 0, prev_t = 0, cost = 0, window = 0;
  for (size_t k = 0; k + 3 < blocks.size(); k += 3) {  // the sentinel is not visited
    const int64_t g = blocks[k], h = blocks[k + 1], l = blocks[k + 2];
    const int64_t gap = std::max(g - prev_q, h - prev_t);
    if (k == 0 || cost + gap > g) {
      cost = g;  // the skipped query prefix
      window = h;
    } else {
      cost += gap;
    }
    prev_q = g + l;
    prev_t = h + l;
    const int64_t estimate = cost + nq - (g + l);
    if (estimate < best.distance) best = Match{estimate, window, h + l};
  }
  return best;
}

}  // namespace

Result<Match> MinEditDistance(const Context& ctx, std::string_view query, std::string_view text) {
  if (const size_t at = text.find(query); at != std::string_view::npos) {
    return Match{0, static_cast<int64_t>(at), static_cast<int64_t>(at + query.size())};
  }
  std::vector<int64_t> starts;
  const std::vector<char32_t> t = Runes(text, &starts);
  const std::vector<char32_t> q = Runes(query, nullptr);
  Match m;
  if (static_cast<int64_t>(query.size()) * static_cast<int64_t>(text.size()) > kExactLimit) {
    Result<Match> r = Heuristic(ctx, q, t);
    if (!r.ok()) return r.error();
    m = *r;
  } else {
    m = Exact(q, t);
  }
  if (t.size() == text.size()) return m;  // every rune is one byte
  return RuneOffsetsToByteOffsets(starts, m.distance, m.start, m.end);
}

}  // namespace hov::edit_distance
