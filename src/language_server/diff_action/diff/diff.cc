#include "language_server/diff_action/diff/diff.h"

#include <algorithm>

#include "absl/container/flat_hash_map.h"
#include "base/strfmt/strfmt.h"

namespace hov::diff {
namespace {

constexpr std::string_view kNoNewline = "\\ No newline at end of file";
constexpr int64_t kContext = 3;

}  // namespace

std::vector<std::string_view> Lines(std::string_view content, std::string& tail) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < content.size()) {
    const size_t nl = content.find('\n', start);
    if (nl == std::string_view::npos) {
      // The marker travels with the last line, so it takes part in every comparison.
      tail.assign(content.substr(start));
      tail.push_back('\n');
      tail.append(kNoNewline);
      tail.push_back('\n');
      out.push_back(tail);
      break;
    }
    out.push_back(content.substr(start, nl + 1 - start));
    start = nl + 1;
  }
  return out;
}

std::vector<Pair> Tgs(const std::vector<std::string_view>& x,
                      const std::vector<std::string_view>& y) {
  // Each line of x subtracts 1 (down to -2), each line of y 4 (down to -8): only a line once
  // in each ends at -5.
  absl::flat_hash_map<std::string_view, int64_t> m;
  m.reserve(x.size() + y.size());
  for (std::string_view s : x) {
    int64_t& c = m[s];
    if (c > -2) --c;
  }
  for (std::string_view s : y) {
    int64_t& c = m[s];
    if (c > -8) c -= 4;
  }
  std::vector<int64_t> yi;
  for (size_t j = 0; j < y.size(); ++j) {
    int64_t& c = m[y[j]];
    if (c == -5) {
      c = static_cast<int64_t>(yi.size());
      yi.push_back(static_cast<int64_t>(j));
    }
  }
  std::vector<int64_t> xi, J;
  for (size_t i = 0; i < x.size(); ++i) {
    auto it = m.find(x[i]);
    if (it != m.end() && it->second >= 0) {
      xi.push_back(static_cast<int64_t>(i));
      J.push_back(it->second);
    }
  }
  // Longest increasing subsequence of J by binary search (J is a permutation).
  const auto n = static_cast<int64_t>(J.size());
  std::vector<int64_t> T(J.size(), n + 1), L(J.size());
  for (int64_t k = 0; k < n; ++k) {
    const int64_t p = std::lower_bound(T.begin(), T.end(), J[k]) - T.begin();
    T[p] = J[k];
    L[k] = p + 1;
  }
  int64_t m_len = 0;
  for (int64_t v : L) m_len = std::max(m_len, v);
  std::vector<Pair> seq(m_len + 2);
  seq[m_len + 1] = Pair{static_cast<int64_t>(x.size()), static_cast<int64_t>(y.size())};
  for (int64_t k = n - 1; k >= 0; --k) {
    if (L[k] == m_len) {
      seq[m_len] = Pair{xi[k], yi[J[k]]};
      --m_len;
    }
  }
  seq[0] = Pair{0, 0};
  return seq;
}

std::string Diff(std::string_view old_name, std::string_view old_content,
                 std::string_view new_name, std::string_view new_content) {
  if (old_content == new_content) return {};
  std::string old_tail, new_tail;
  const std::vector<std::string_view> x = Lines(old_content, old_tail);
  const std::vector<std::string_view> y = Lines(new_content, new_tail);
  const auto nx = static_cast<int64_t>(x.size()), ny = static_cast<int64_t>(y.size());

  std::string out = Sprintf("diff %s %s\n--- %s\n+++ %s\n", old_name, new_name, old_name,
                            new_name);
  Pair done, chunk, count;
  std::string body;
  auto add = [&body](char prefix, std::string_view line) {
    body.push_back(prefix);
    body.append(line);
  };
  for (const Pair& a : Tgs(x, y)) {
    if (a.x < done.x) continue;  // already covered by the growth of an earlier anchor
    Pair start = a;
    while (start.x > done.x && start.y > done.y && x[start.x - 1] == y[start.y - 1]) {
      --start.x, --start.y;
    }
    Pair end = a;
    while (end.x < nx && end.y < ny && x[end.x] == y[end.y]) ++end.x, ++end.y;

    for (int64_t i = done.x; i < start.x; ++i, ++count.x) add('-', x[i]);
    for (int64_t j = done.y; j < start.y; ++j, ++count.y) add('+', y[j]);
    const int64_t run = end.x - start.x;
    if ((end.x < nx || end.y < ny) && (run < kContext || (!body.empty() && run < 2 * kContext))) {
      for (int64_t i = start.x; i < end.x; ++i, ++count.x, ++count.y) add(' ', x[i]);
      done = end;
      continue;
    }
    if (!body.empty()) {
      const int64_t n = std::min(run, kContext);
      for (int64_t i = start.x; i < start.x + n; ++i, ++count.x, ++count.y) add(' ', x[i]);
      done = Pair{start.x + n, start.y + n};
      if (count.x > 0) ++chunk.x;
      if (count.y > 0) ++chunk.y;
      out.append(Sprintf("@@ -%d,%d +%d,%d @@\n", chunk.x, count.x, chunk.y, count.y));
      out.append(body);
      count = Pair{};
      body.clear();
    }
    if (end.x >= nx && end.y >= ny) break;
    chunk = Pair{end.x - kContext, end.y - kContext};
    for (int64_t i = chunk.x; i < end.x; ++i, ++count.x, ++count.y) add(' ', x[i]);
    done = end;
  }
  return out;
}

}  // namespace hov::diff
