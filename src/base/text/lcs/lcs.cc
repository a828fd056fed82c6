#include "base/text/lcs/lcs.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <utility>

#include "base/log/log.h"
#include "base/strfmt/strfmt.h"

namespace hov::lcs {
namespace {

using Blocks = std::vector<int64_t>;

// Regions whose elements repeat at least this often are split by the histogram step.
constexpr int64_t kHistogramCutoff = 32;
// Auto picks Myers up to this many elements that cannot all be matched.
constexpr int64_t kAutoMyersLimit = 5000;

// Kept out of line so that the checks cost the hot loops nothing.
[[noreturn, gnu::cold, gnu::noinline]] void Exhausted(size_t limit) {
  log::Fatalf("lcs: work space of %d integers exhausted", limit);
}

// The result blocks at the front of the one block a computation works in; the work space lies
// behind them. The block sizes in Compute keep the list below its limit, so passing it would
// mean overwriting work space still in use: a programming error.
class List {
 public:
  List(int64_t* base, size_t limit) : base_(base), limit_(limit) {}

  void Append(int64_t ai, int64_t bi, int64_t n) {
    if (len_ + 3 > limit_) [[unlikely]] Exhausted(limit_);
    base_[len_] = ai;
    base_[len_ + 1] = bi;
    base_[len_ + 2] = n;
    len_ += 3;
  }
  size_t size() const { return len_; }
  int64_t& operator[](size_t i) { return base_[i]; }
  // The first integer behind the blocks: where work space starts.
  int64_t* end() const { return base_ + len_; }
  // How far the list and the work space behind it may reach, counted from the front.
  size_t limit() const { return limit_; }
  void set_limit(size_t limit) { limit_ = limit; }

 private:
  int64_t* base_;
  size_t len_ = 0;
  size_t limit_;
};

// ---- Myers ----

struct Snake {
  int64_t d, x, y, n;
};

// Blocks go to the front of the work space and each search's diagonals right behind them, so
// every recursion reuses the same memory.
template <class T>
class Myers {
 public:
  Myers(const Context& ctx, List& out) : ctx_(ctx), out_(out) {}

  Error Helper(std::span<const T> a, std::span<const T> b, int64_t off_a, int64_t off_b) {
    if (a.empty() || b.empty()) return {};
    HOV_ASSIGN_OR_RETURN(Snake s, Middle(a, b));
    const auto la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
    if (s.d > 1) {
      HOV_RETURN_IF_ERROR(Helper(a.first(s.x), b.first(s.y), off_a, off_b));
      if (s.n >= 1) out_.Append(off_a + s.x, off_b + s.y, s.n);
      return Helper(a.subspan(s.x + s.n), b.subspan(s.y + s.n), off_a + s.x + s.n,
                    off_b + s.y + s.n);
    }
    if (la == lb) {  // D = 0: equal
      out_.Append(off_a, off_b, la);
      return {};
    }
    // D = 1: one extra element in the longer sequence.
    const int64_t m = std::min(la, lb);
    int64_t i = 0;
    while (i < m && a[i] == b[i]) ++i;
    if (i >= 1) out_.Append(off_a, off_b, i);
    if (m - i >= 1) {
      out_.Append(off_a + i + (la > lb ? 1 : 0), off_b + i + (lb >= la ? 1 : 0), m - i);
    }
    return {};
  }

 private:
  Result<Snake> Middle(std::span<const T> a, std::span<const T> b) {
    const auto N = static_cast<int64_t>(a.size()), M = static_cast<int64_t>(b.size());
    const int64_t delta = N - M;
    const int64_t L = (N + M + 1) / 2;
    if (N + M > 255) HOV_RETURN_IF_ERROR(ctx_.Err());
    // Diagonals k in [-L, L]; the blocks written so far stay in front of them.
    const int64_t width = 2 * L + 1;
    if (out_.size() + 2 * static_cast<size_t>(width) > out_.limit()) [[unlikely]] {
      Exhausted(out_.limit());
    }
    int64_t* diag = out_.end();
    std::fill(diag, diag + 2 * width, 0);
    int64_t* vf = diag + L;
    int64_t* vb = diag + width + L;
    const bool odd = (delta & 1) != 0;
    for (int64_t d = 0; d <= L; ++d) {
      for (int64_t k = d; k >= -d; k -= 2) {
        int64_t x = (k == -d || (k != d && vf[k - 1] < vf[k + 1])) ? vf[k + 1] : vf[k - 1] + 1;
        int64_t y = x - k;
        while (x < N && y < M && a[x] == b[y]) ++x, ++y;
        vf[k] = x;
        if (odd) {
          const int64_t r = delta - k;
          if (r >= -(d - 1) && r <= d - 1) {
            const int64_t xr = N - vb[r];
            if (x >= xr) {
              const int64_t sx = xr, sy = xr - k;
              int64_t n = 0;
              while (n < x - xr && a[sx + n] == b[sy + n]) ++n;
              return Snake{2 * d - 1, sx, sy, n};
            }
          }
        }
      }
      if (d > 127 && d % 16 == 0) HOV_RETURN_IF_ERROR(ctx_.Err());
      for (int64_t k = -d; k <= d; k += 2) {
        int64_t x = (k == -d || (k != d && vb[k - 1] < vb[k + 1])) ? vb[k + 1] : vb[k - 1] + 1;
        int64_t y = x - k;
        while (x < N && y < M && a[N - x - 1] == b[M - y - 1]) ++x, ++y;
        vb[k] = x;
        if (!odd) {
          const int64_t f = delta - k;
          if (f >= -d && f <= d && vf[f] >= N - x) {
            const int64_t sx = N - x, sy = M - y;
            int64_t n = 0;
            while (n < vf[f] - sx && a[sx + n] == b[sy + n]) ++n;
            return Snake{2 * d, sx, sy, n};
          }
        }
      }
    }
    log::FatalContext(ctx_, "failed to find a snake");
  }

  const Context& ctx_;
  List& out_;
};

// Myers on a and b, with long unmatchable runs compacted first when the lengths differ a lot.
// The work space behind the list's end is split in two: the first region holds the bit set
// during compaction and then the blocks and diagonals; the second the compacted sequences.
Error RunMyers(const Context& ctx, std::span<const uint32_t> a, std::span<const uint32_t> b,
               uint32_t max_a, uint32_t max_b, int64_t offset, List& out) {
  const auto la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
  const int64_t c = 2 * (la + lb);
  // The compacted sequences must fit into a third of c; otherwise the compaction saves too
  // little to pay for itself.
  const int64_t second = c / 3;
  int64_t first = c - second + 4;
  // 32 bits per integer: the bit set's share of the scratch size is counted that way.
  const int64_t bit_words = int64_t{max_a} / 32 + 1;
  bool compact = std::llabs(la - lb) >= 100;
  if (compact && bit_words > first) {
    const auto room = static_cast<int64_t>(out.limit() - out.size());
    if (bit_words + second <= room) {
      first = bit_words;
    } else {
      compact = false;
    }
  }
  if (compact) {
    int64_t* bits = out.end();
    std::fill(bits, bits + bit_words, 0);
    for (uint32_t v : b) {
      if (v < max_a) bits[v / 32] |= int64_t{1} << (v % 32);
    }
    auto marked = [&](uint32_t v) { return v < max_a && (bits[v / 32] >> (v % 32)) & 1; };
    int64_t* buf = out.end() + first;
    const int64_t limit = second;
    int64_t pos = 0;
    bool fits = true;
    auto put = [&](int64_t v) {
      if (pos + 2 >= limit) {
        fits = false;
        return;
      }
      buf[pos++] = v;
    };
    for (int64_t i = 0; i < la && fits;) {
      if (marked(a[i])) {
        put(a[i++]);
        continue;
      }
      int64_t j = i;
      while (j < la && !marked(a[j])) ++j;
      if (j == la) break;  // a run at the end can never match: drop it
      put(int64_t{max_b} + (j - i) - 1);
      i = j;
    }
    const int64_t ca_len = pos;
    for (int64_t i = 0; i < lb && fits;) {
      if (b[i] < max_a) {
        put(b[i++]);
        continue;
      }
      int64_t j = i;
      while (j < lb && b[j] >= max_a) ++j;
      if (j == lb) break;
      put(int64_t{max_b} + la + (j - i) - 1);
      i = j;
    }
    if (fits) {
      std::span<const int64_t> ca(buf, static_cast<size_t>(ca_len));
      std::span<const int64_t> cb(buf + ca_len, static_cast<size_t>(pos - ca_len));
      // The blocks and diagonals must stay out of the second region.
      const size_t start = out.size(), limit_all = out.limit();
      out.set_limit(start + static_cast<size_t>(first));
      Myers<int64_t> m(ctx, out);
      Error err = m.Helper(ca, cb, 0, 0);
      out.set_limit(limit_all);
      if (err) return err;
      // Each placeholder stands for its run; add the runs' extra lengths back.
      int64_t ia = 0, ea = 0, ib = 0, eb = 0;
      for (size_t k = start; k < out.size(); k += 3) {
        for (; ia < out[k]; ++ia) {
          if (ca[ia] >= int64_t{max_b}) ea += ca[ia] - max_b;
        }
        for (; ib < out[k + 1]; ++ib) {
          if (cb[ib] >= int64_t{max_b} + la) eb += cb[ib] - max_b - la;
        }
        out[k] += ea + offset;
        out[k + 1] += eb + offset;
      }
      return {};
    }
  }
  Myers<uint32_t> m(ctx, out);
  return m.Helper(a, b, offset, offset);
}

// ---- The position index of a ----

class Occurrences {
 public:
  // Carves index, size and occ, in that order, from `mem` (OccurrencesSize integers).
  Occurrences(std::span<const uint32_t> a, uint32_t max_a, int64_t* mem)
      : arr_(a), max_a_(max_a), index_(mem), size_(mem + max_a), occ_(mem + 2 * size_t{max_a}) {
    std::fill(size_, size_ + max_a, 0);
    for (uint32_t v : a) ++size_[v];
    int64_t end = 0;
    for (uint32_t v = 0; v < max_a; ++v) {
      end += size_[v];
      index_[v] = end;
      max_occ_ = std::max(max_occ_, size_[v]);
    }
    for (auto i = static_cast<int64_t>(a.size()) - 1; i >= 0; --i) occ_[--index_[a[i]]] = i;
  }

  std::span<const uint32_t> arr() const { return arr_; }
  int64_t max_occ() const { return max_occ_; }

  // Narrows the index to r, a sub-range of the current region. Groups of values absent from r
  // go stale and are recognised as such by Lookup.
  void Rebuild(std::span<const uint32_t> r) {
    arr_ = r;
    for (uint32_t v : r) size_[v] = 0;
    for (size_t i = 0; i < r.size(); ++i) {
      const uint32_t v = r[i];
      occ_[index_[v] + size_[v]++] = static_cast<int64_t>(i);
    }
    max_occ_ = 0;
    for (uint32_t v : r) max_occ_ = std::max(max_occ_, size_[v]);
  }

  // The ascending positions of v in the current region; empty when it does not occur there.
  std::span<const int64_t> Lookup(uint32_t v) const {
    if (v >= max_a_) return {};
    const int64_t n = size_[v];
    if (n == 0) return {};
    const int64_t p = occ_[index_[v]];
    if (p < 0 || p >= static_cast<int64_t>(arr_.size()) || arr_[p] != v) return {};
    return {occ_ + index_[v], static_cast<size_t>(n)};
  }
  // Size of the group of a value known to occur in the current region.
  int64_t GroupSize(uint32_t v) const { return size_[v]; }

 private:
  std::span<const uint32_t> arr_;
  uint32_t max_a_;
  int64_t max_occ_ = 0;
  int64_t* index_;
  int64_t* size_;
  int64_t* occ_;
};

size_t OccurrencesSize(size_t la, uint32_t max_a) { return la + 2 * size_t{max_a}; }

// Hunt's threshold lists for a region of b: each list gets at most one entry per element of
// its half of b plus its initial one.
size_t ThresholdsSize(size_t lb) { return 2 * lb + 4; }

// ---- Hunt-Szymanski ----

struct HuntMid {
  int64_t x = 0, y = 0, n = 0, total = 0, right = 0;
};

class Splitter {
 public:
  Splitter(const Context& ctx, Occurrences& occ, List& out, int64_t* thresholds)
      : ctx_(ctx), occ_(occ), out_(out), thr_(thresholds) {}

  Error Hunt(std::span<const uint32_t> b, int64_t off_a, int64_t off_b) {
    for (;;) {
      const std::span<const uint32_t> a = occ_.arr();
      const HuntMid m = HuntMiddle(b);
      if (m.total == 0) return {};
      const auto n = static_cast<int64_t>(a.size() + b.size());
      if (n > 10000 && std::llabs(m.x + m.y - n / 2) > n / 4) HOV_RETURN_IF_ERROR(ctx_.Err());
      if (m.n + m.right < m.total) {
        occ_.Rebuild(a.first(m.x));
        HOV_RETURN_IF_ERROR(Hunt(b.first(m.y), off_a, off_b));
      }
      HOV_RETURN_IF_ERROR(AppendChecked(off_a + m.x, off_b + m.y, m.n));
      if (m.right == 0) return {};
      occ_.Rebuild(a.subspan(m.x + m.n));
      b = b.subspan(m.y + m.n);
      off_a += m.x + m.n;
      off_b += m.y + m.n;
    }
  }

  // Histogram splits; with `hybrid`, regions whose elements repeat rarely go to Hunt.
  Error Histogram(std::span<const uint32_t> b, int64_t off_a, int64_t off_b, bool hybrid) {
    for (;;) {
      const std::span<const uint32_t> a = occ_.arr();
      if (a.empty() || b.empty()) return {};
      if (hybrid && occ_.max_occ() < kHistogramCutoff) return Hunt(b, off_a, off_b);
      int64_t x, y, len;
      if (!HistogramMiddle(b, x, y, len) || len == 0) return {};
      const auto n = static_cast<int64_t>(a.size() + b.size());
      if (n > 10000 && 3 * n / 4 < x + y) HOV_RETURN_IF_ERROR(ctx_.Err());
      occ_.Rebuild(a.first(x));
      HOV_RETURN_IF_ERROR(Histogram(b.first(y), off_a, off_b, hybrid));
      HOV_RETURN_IF_ERROR(AppendChecked(off_a + x, off_b + y, len));
      occ_.Rebuild(a.subspan(x + len));
      b = b.subspan(y + len);
      off_a += x + len;
      off_b += y + len;
    }
  }

 private:
  Error AppendChecked(int64_t ai, int64_t bi, int64_t n) {
    out_.Append(ai, bi, n);
    if (out_.size() % 30 == 0) return ctx_.Err();  // every tenth block
    return {};
  }

  HuntMid HuntMiddle(std::span<const uint32_t> b) {
    const std::span<const uint32_t> a = occ_.arr();
    const auto la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
    if (la == 0 || lb == 0) return {};
    const int64_t h = lb / 2;
    // Forward thresholds over b[0..h] and backward ones over b[h+1..]; each list holds at most
    // one entry per element of its half plus the initial one.
    int64_t* T = thr_;
    int64_t* TP = T + (h + 2);
    int64_t* U = TP + (h + 2);
    int64_t* UP = U + (lb - h);
    int64_t nt = 1, nu = 1;
    T[0] = -1;
    TP[0] = -1;
    for (int64_t j = 0; j <= h; ++j) {
      const auto g = occ_.Lookup(b[j]);
      for (auto it = g.rbegin(); it != g.rend(); ++it) {
        const int64_t p = *it;
        if (p > T[nt - 1]) {
          T[nt] = p;
          TP[nt++] = j;
        } else {
          const int64_t k = std::lower_bound(T, T + nt, p) - T;
          T[k] = p;
          TP[k] = j;
        }
      }
    }
    U[0] = la + 1;
    UP[0] = -1;
    for (int64_t j = lb - 1; j > h; --j) {
      for (int64_t p : occ_.Lookup(b[j])) {
        if (p < U[nu - 1]) {
          U[nu] = p;
          UP[nu++] = j;
        } else {
          // U is decreasing: the first k with U[k] <= p.
          const int64_t k =
              std::lower_bound(U, U + nu, p, [](int64_t u, int64_t v) { return u > v; }) - U;
          U[k] = p;
          UP[k] = j;
        }
      }
    }
    int64_t best = 0, bi = -1, bk = 0;
    int64_t k = nu - 1;
    for (int64_t i = 0; i < nt; ++i) {
      while (U[k] <= T[i]) --k;
      const int64_t total = i + k;
      if (total > best || (total == best && best > 0 && k > best / 2)) {
        best = total;
        bi = i;
        bk = k;
      }
    }
    if (best == 0) return {};
    HuntMid m;
    m.total = best;
    if (bi >= 1) {
      m.x = T[bi];
      m.y = TP[bi];
      m.right = bk;
    } else {
      m.x = U[bk];
      m.y = UP[bk];
      m.right = bk - 1;
    }
    m.n = 1;
    while (m.x > 0 && m.y > 0 && a[m.x - 1] == b[m.y - 1]) --m.x, --m.y, ++m.n;
    while (m.x + m.n < la && m.y + m.n < lb && a[m.x + m.n] == b[m.y + m.n]) ++m.n, --m.right;
    return m;
  }

  // The region around the rarest common element; false when every candidate repeats more than
  // the cutoff.
  bool HistogramMiddle(std::span<const uint32_t> b, int64_t& bx, int64_t& by, int64_t& bn) {
    const std::span<const uint32_t> a = occ_.arr();
    const auto la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
    int64_t e = kHistogramCutoff, best_score = 0;
    bx = by = bn = 0;
    bool skipped = false;
    for (int64_t i = 0; i < lb;) {
      const auto g = occ_.Lookup(b[i]);
      if (g.empty()) {
        ++i;
        continue;
      }
      if (static_cast<int64_t>(g.size()) > e) {
        skipped = true;
        ++i;
        continue;
      }
      int64_t next = i + 1;
      for (size_t gi = 0; gi < g.size(); ++gi) {
        const int64_t p = g[gi];
        int64_t o = static_cast<int64_t>(g.size());
        int64_t sa = p, sb = i;
        while (sa > 0 && sb > 0 && a[sa - 1] == b[sb - 1]) {
          --sa, --sb;
          if (o > 1) o = std::min(o, occ_.GroupSize(a[sa]));
        }
        int64_t ea = p + 1, eb = i + 1;
        while (ea < la && eb < lb && a[ea] == b[eb]) {
          if (o > 1) o = std::min(o, occ_.GroupSize(a[ea]));
          ++ea, ++eb;
        }
        const int64_t score = ea - sa;
        if (o < e || (o == e && score > best_score)) {
          e = o;
          best_score = score;
          bx = sa;
          by = sb;
          bn = score;
        }
        next = std::max(next, eb);
        while (gi + 1 < g.size() && g[gi + 1] < ea) ++gi;
      }
      i = next;
    }
    return !(skipped && e == kHistogramCutoff);
  }

  const Context& ctx_;
  Occurrences& occ_;
  List& out_;
  int64_t* thr_;
};

// Makes `block` `n` integers long in its own storage when its capacity allows; otherwise frees
// it and allocates one new block.
void UseBlock(Blocks& block, size_t n) {
  if (block.capacity() < n) block = Blocks();
  block.resize(n);
}

inline void AppendTo(Blocks& out, int64_t ai, int64_t bi, int64_t n) {
  out.push_back(ai);
  out.push_back(bi);
  out.push_back(n);
}

}  // namespace

Result<std::vector<int64_t>> Compute(const Context& ctx, std::span<const uint32_t> a,
                                     std::span<const uint32_t> b, uint32_t max_a, uint32_t max_b,
                                     Algorithm algorithm, std::vector<int64_t> scratch) {
  const auto la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
  if (la > 0 && lb > 0 && int64_t{max_b} > la + lb) {
    log::FatalContext(ctx, "maxB is too large, the input is not using dense numbers");
  }
  int64_t p = 0;
  const int64_t m = std::min(la, lb);
  while (p < m && a[p] == b[p]) ++p;
  int64_t s = 0;
  while (s < m - p && a[la - 1 - s] == b[lb - 1 - s]) ++s;

  // All work space and the result live in one block: the caller's when it is large enough.
  Blocks block = std::move(scratch);
  if (p == la - s || p == lb - s) {
    UseBlock(block, 9);
    List out(block.data(), block.size());
    if (p >= 1) out.Append(0, 0, p);
    if (s >= 1) out.Append(la - s, lb - s, s);
    out.Append(la, lb, 0);
    block.resize(out.size());
    return block;
  }
  const int alg = static_cast<int>(algorithm);
  if (alg < 0 || alg > static_cast<int>(Algorithm::kHybrid)) {
    return Errorf("unsupported algorithm: %v", alg);
  }
  const auto a2 = a.subspan(p, la - s - p);
  const auto b2 = b.subspan(p, lb - s - p);
  // The index arrays are sized by max_a; a larger value would write outside them.
  for (uint32_t v : a2) {
    if (v >= max_a) {
      log::FatalContext(ctx, "maxA is too small, the input is not using dense numbers");
    }
  }

  // Block sizes in integers. Myers: the list up to its end, then the two regions of RunMyers,
  // with room for the bit set when that is the larger. Its blocks, each at least one element
  // long, take at most 1.5 integers per element of the sequences in front of a search, whose
  // diagonals take at most 2 per element of its region plus 4; so c plus the prefix block
  // holds every search and the final blocks. The others: the list (prefix block, at most one
  // block per element of the shorter sequence, suffix block and sentinel) in front, Hunt's
  // thresholds, and the index at the end.
  const size_t na = a2.size(), nb = b2.size();
  const size_t prefix_ints = p >= 1 ? 3 : 0;
  auto need = [&](Algorithm which) -> size_t {
    if (which == Algorithm::kMyers) {
      const size_t c = 2 * (na + nb) + 4;
      return std::max(c, 2 * c / 3 + max_a / 32 + 1) + prefix_ints;
    }
    const size_t thresholds = which == Algorithm::kHistogram ? 0 : ThresholdsSize(nb);
    return 9 + 3 * std::min(na, nb) + thresholds + OccurrencesSize(na, max_a);
  };

  if (algorithm == Algorithm::kAuto) {
    // The counts take max_a integers. When the caller's block is too small even for them, the
    // one allocation is made large enough for either choice.
    if (block.capacity() < max_a) {
      UseBlock(block, std::max({size_t{max_a}, need(Algorithm::kMyers), need(Algorithm::kHybrid)}));
    } else {
      UseBlock(block, max_a);
    }
    int64_t* counts = block.data();
    std::fill(counts, counts + max_a, 0);
    int64_t unmatched = 0;
    for (uint32_t v : a2) ++counts[v];
    for (uint32_t v : b2) {
      if (v < max_a) {
        --counts[v];
      } else {
        ++unmatched;
      }
    }
    for (uint32_t v = 0; v < max_a; ++v) unmatched += std::llabs(counts[v]);
    algorithm = unmatched <= kAutoMyersLimit ? Algorithm::kMyers : Algorithm::kHybrid;
  }

  UseBlock(block, need(algorithm));
  List out(block.data(), block.size());
  if (p >= 1) out.Append(0, 0, p);
  Error err;
  if (algorithm == Algorithm::kMyers) {
    err = RunMyers(ctx, a2, b2, max_a, max_b, p, out);
  } else {
    int64_t* index = block.data() + block.size() - OccurrencesSize(na, max_a);
    int64_t* thresholds = index;
    if (algorithm != Algorithm::kHistogram) thresholds -= ThresholdsSize(nb);
    out.set_limit(static_cast<size_t>(thresholds - block.data()));
    Occurrences occ(a2, max_a, index);
    Splitter split(ctx, occ, out, thresholds);
    if (algorithm == Algorithm::kHunt) {
      err = split.Hunt(b2, p, p);
    } else {
      err = split.Histogram(b2, p, p, algorithm == Algorithm::kHybrid);
    }
    // The index and thresholds are done with; the last blocks may go over them.
    out.set_limit(block.size());
  }
  if (err) return err;
  if (s >= 1) out.Append(la - s, lb - s, s);
  out.Append(la, lb, 0);
  block.resize(out.size());
  return block;
}

std::vector<int64_t> Cleanup(std::span<const uint32_t> a, std::span<const uint32_t> b,
                             std::vector<int64_t> blocks) {
  auto equal = [](std::span<const uint32_t> x, int64_t xi, std::span<const uint32_t> y,
                  int64_t yi, int64_t n) {
    return std::equal(x.begin() + xi, x.begin() + xi + n, y.begin() + yi);
  };
  int64_t pa = 0, pb = 0, pn = 0;
  size_t w = 0;
  const size_t count = blocks.size() / 3 * 3;
  for (size_t r = 0; r < count; r += 3) {
    const int64_t ba = blocks[r], bb = blocks[r + 1], bn = blocks[r + 2];
    const int64_t end_a = pa + pn, end_b = pb + pn;
    const bool p_at_origin = pa == 0 && pb == 0;
    if (ba == end_a && bb > end_b) {  // a gap in b only
      const int64_t gap = bb - end_b;
      if (pn > 0 && !p_at_origin && gap >= pn && equal(b, bb - pn, a, pa, pn)) {
        pb = bb - pn;  // slide P right in b so that it touches B
        pn += bn;
        continue;
      }
      if (bn > 0 && gap >= bn && equal(b, end_b, a, ba, bn)) {
        pn += bn;  // B's elements follow P directly in b as well
        continue;
      }
    } else if (bb == end_b && ba > end_a) {  // a gap in a only
      const int64_t gap = ba - end_a;
      if (pn > 0 && !p_at_origin && gap >= pn && equal(a, ba - pn, b, pb, pn)) {
        pa = ba - pn;
        pn += bn;
        continue;
      }
      if (bn > 0 && gap >= bn && equal(a, end_a, b, bb, bn)) {
        pn += bn;
        continue;
      }
    }
    if (pn >= 1) {
      blocks[w++] = pa;
      blocks[w++] = pb;
      blocks[w++] = pn;
    }
    pa = ba, pb = bb, pn = bn;
  }
  blocks.resize(w);
  if (pn >= 1) AppendTo(blocks, pa, pb, pn);
  AppendTo(blocks, static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()), 0);
  return blocks;
}

}  // namespace hov::lcs
