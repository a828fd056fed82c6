#include "base/text/lcs/lcs.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/errors/errors.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

// Heap allocations of this thread are counted while the flag is set (see CountAllocations):
// the plain and array forms, nothrow or not, all end in this operator.
namespace {
constinit thread_local bool counting_allocations = false;
constinit thread_local int allocations = 0;
}  // namespace

// GCC takes the free below for a mismatch once it inlines these into code that calls new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (counting_allocations) ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace hov::lcs {
namespace {

using ::testing::ElementsAreArray;

// Runs f and returns how many heap allocations it made.
template <class F>
int CountAllocations(F&& f) {
  allocations = 0;
  counting_allocations = true;
  f();
  counting_allocations = false;
  return allocations;
}

std::vector<int64_t> MustCompute(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                 uint32_t max_a, uint32_t max_b, Algorithm alg) {
  Result<std::vector<int64_t>> r = Compute(Context::Background(), a, b, max_a, max_b, alg);
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return r.ok() ? *r : std::vector<int64_t>{};
}

// Checks the block invariants and returns the number of matched elements.
int64_t CheckBlocks(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                    const std::vector<int64_t>& blocks) {
  EXPECT_EQ(blocks.size() % 3, 0u);
  EXPECT_GE(blocks.size(), 3u);
  if (blocks.size() < 3) return -1;
  const size_t n = blocks.size();
  EXPECT_EQ(blocks[n - 3], static_cast<int64_t>(a.size()));
  EXPECT_EQ(blocks[n - 2], static_cast<int64_t>(b.size()));
  EXPECT_EQ(blocks[n - 1], 0);
  int64_t end_a = 0, end_b = 0, total = 0;
  for (size_t k = 0; k + 3 < n; k += 3) {
    const int64_t ai = blocks[k], bi = blocks[k + 1], len = blocks[k + 2];
    EXPECT_GE(len, 1) << "block " << k / 3;
    EXPECT_GE(ai, end_a) << "block " << k / 3 << " overlaps in a";
    EXPECT_GE(bi, end_b) << "block " << k / 3 << " overlaps in b";
    EXPECT_LE(ai + len, static_cast<int64_t>(a.size()));
    EXPECT_LE(bi + len, static_cast<int64_t>(b.size()));
    if (ai < end_a || bi < end_b || ai + len > static_cast<int64_t>(a.size()) ||
        bi + len > static_cast<int64_t>(b.size())) {
      return -1;
    }
    for (int64_t i = 0; i < len; ++i) EXPECT_EQ(a[ai + i], b[bi + i]);
    end_a = ai + len;
    end_b = bi + len;
    total += len;
  }
  return total;
}

int64_t LcsLength(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<int64_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

TEST(ComputeTest, FixedCases) {
  struct Case {
    std::string name;
    std::vector<uint32_t> a, b;
    uint32_t max_a, max_b;
    std::vector<int64_t> want;
  };
  const std::vector<Case> cases = {
      {"identical", {0, 1, 2}, {0, 1, 2}, 3, 3, {0, 0, 3, 3, 3, 0}},
      {"a empty", {}, {0, 1}, 1, 2, {0, 2, 0}},
      {"both empty", {}, {}, 1, 1, {0, 0, 0}},
      {"prefix and suffix", {0, 1, 2}, {0, 1, 3, 2}, 3, 4, {0, 0, 2, 2, 3, 1, 3, 4, 0}},
      {"nothing common", {0}, {1}, 1, 2, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    for (Algorithm alg : {Algorithm::kAuto, Algorithm::kMyers, Algorithm::kHunt,
                          Algorithm::kHistogram, Algorithm::kHybrid}) {
      EXPECT_THAT(MustCompute(c.a, c.b, c.max_a, c.max_b, alg), ElementsAreArray(c.want))
          << c.name << " algorithm " << static_cast<int>(alg);
    }
  }
}

TEST(ComputeTest, UnsupportedAlgorithm) {
  const std::vector<uint32_t> a = {0, 1}, b = {1, 0};
  Result<std::vector<int64_t>> r =
      Compute(Context::Background(), a, b, 2, 2, static_cast<Algorithm>(7));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "unsupported algorithm: 7");
}

// Myers and Hunt are exact; Hybrid is exact while no element repeats 32 times; Histogram only
// promises valid blocks. Long/short pairs push Myers through its compaction of unmatchable runs.
TEST(ComputeTest, RandomInputsAgainstDynamicProgramming) {
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 400; ++iter) {
    const int alphabet = 2 + static_cast<int>(rng() % 12);
    size_t la = rng() % 60, lb = rng() % 60;
    if (iter % 4 == 0) la += 120;  // lengths differing by at least 100
    if (iter % 8 == 1) lb += 150;
    std::vector<int> ra(la), rb(lb);
    for (int& v : ra) v = static_cast<int>(rng() % alphabet);
    for (int& v : rb) v = static_cast<int>(rng() % (alphabet + 3));  // some values only in b
    Preprocessed p = Preprocess<int>(ra, rb);
    const int64_t want = LcsLength(p.a, p.b);
    std::vector<int> counts(p.max_a, 0);
    int max_count = 0;
    for (uint32_t v : p.a) max_count = std::max(max_count, ++counts[v]);
    for (Algorithm alg : {Algorithm::kAuto, Algorithm::kMyers, Algorithm::kHunt,
                          Algorithm::kHistogram, Algorithm::kHybrid}) {
      std::vector<int64_t> blocks = MustCompute(p.a, p.b, p.max_a, p.max_b, alg);
      const int64_t got = CheckBlocks(p.a, p.b, blocks);
      const bool exact = alg == Algorithm::kMyers || alg == Algorithm::kHunt ||
                         (alg != Algorithm::kHistogram && max_count < 32);
      if (exact) {
        EXPECT_EQ(got, want) << "iteration " << iter << " algorithm " << static_cast<int>(alg);
      }
      // Cleanup keeps every match and the invariants.
      std::vector<int64_t> clean = Cleanup(p.a, p.b, blocks);
      EXPECT_EQ(CheckBlocks(p.a, p.b, clean), got) << "iteration " << iter;
    }
  }
}

TEST(ComputeTest, HistogramSkipsElementsRepeatedOverCutoff) {
  // Between the common first and last elements, the only common value repeats 33 times in a.
  std::vector<uint32_t> a = {0};
  a.insert(a.end(), 33, 1);
  a.push_back(2);
  a.push_back(3);
  const std::vector<uint32_t> b = {0, 4, 1, 1, 1, 5, 3};
  const std::vector<int64_t> want = {0, 0, 1, 35, 6, 1, 36, 7, 0};
  EXPECT_THAT(MustCompute(a, b, 4, 6, Algorithm::kHistogram), ElementsAreArray(want));
  EXPECT_THAT(MustCompute(a, b, 4, 6, Algorithm::kHybrid), ElementsAreArray(want));
}

// Myers looks at the context before its first large search; Hybrid over a region whose
// elements are all unique falls to Hunt, which finds nothing and never looks. So a cancelled
// context shows which algorithm Auto chose. Nothing is common: every element is unmatched.
TEST(ComputeTest, AutoChoosesByUnmatchedCount) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  std::vector<uint32_t> a(2500);
  for (uint32_t i = 0; i < a.size(); ++i) a[i] = i;
  for (uint32_t n : {2500u, 2501u}) {
    std::vector<uint32_t> b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = 2500 + i;
    Result<std::vector<int64_t>> r = Compute(ctx, a, b, 2500, 2500 + n, Algorithm::kAuto);
    if (2500 + n <= 5000) {
      ASSERT_FALSE(r.ok()) << n;
      EXPECT_TRUE(Is(r.error(), Canceled));
    } else {
      ASSERT_TRUE(r.ok()) << n;
      EXPECT_THAT(*r, ElementsAreArray({int64_t{2500}, int64_t{n}, int64_t{0}}));
    }
  }
}

TEST(ComputeTest, ScratchStorageIsReused) {
  std::vector<int64_t> scratch;
  scratch.reserve(64);
  const int64_t* storage = scratch.data();
  const std::vector<uint32_t> a = {0, 1, 2, 3}, b = {0, 2, 1, 3};
  Result<std::vector<int64_t>> r = Compute(Context::Background(), a, b, 4, 4, Algorithm::kMyers,
                                           std::move(scratch));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->data(), storage);
  EXPECT_EQ(CheckBlocks(a, b, *r), 3);
}

// A caller's scratch block that is large enough holds all work space and the result: Compute
// then allocates nothing. A smaller or empty one costs exactly one new block. Auto runs in both
// of its choices (with 64 integers it counts in the caller's block, then allocates); the
// lengths differ by over 100, so Myers compacts. Identical inputs need just 9 integers.
TEST(ComputeTest, ScratchIsTheOnlyBlock) {
  std::mt19937 rng(7);
  auto sequence = [&](size_t n, uint32_t alphabet) {
    std::vector<int> v(n);
    for (int& x : v) x = static_cast<int>(rng() % alphabet);
    return v;
  };
  struct Input {
    std::string name;
    Preprocessed p;
    bool fits_64 = false;
  };
  std::vector<Input> inputs;
  {
    std::vector<int> a = sequence(600, 40), b = a;
    b.insert(b.begin() + 300, 150, 41);  // unmatchable run
    for (int i = 10; i < 590; i += 37) b[i] = static_cast<int>(rng() % 45);
    inputs.push_back({"few unmatched", Preprocess<int>(a, b)});
  }
  {
    std::vector<int> a = sequence(6000, 50), b = sequence(200, 60);
    b.front() = a.front();
    b.back() = a.back();
    inputs.push_back({"many unmatched", Preprocess<int>(a, b)});
  }
  {
    std::vector<int> a = sequence(300, 10);
    inputs.push_back({"identical", Preprocess<int>(a, a), true});
  }
  struct Scratch {
    size_t capacity;
    int want_allocations;
  };
  for (const Input& in : inputs) {
    const Preprocessed& p = in.p;
    for (Algorithm alg : {Algorithm::kAuto, Algorithm::kMyers, Algorithm::kHunt,
                          Algorithm::kHistogram, Algorithm::kHybrid}) {
      const std::vector<int64_t> want = MustCompute(p.a, p.b, p.max_a, p.max_b, alg);
      for (Scratch sc : {Scratch{0, 1}, Scratch{64, in.fits_64 ? 0 : 1}, Scratch{1 << 16, 0}}) {
        std::vector<int64_t> scratch;
        scratch.reserve(sc.capacity);
        const int64_t* storage = scratch.data();
        std::optional<Result<std::vector<int64_t>>> r;
        const int n = CountAllocations([&] {
          r.emplace(Compute(Context::Background(), p.a, p.b, p.max_a, p.max_b, alg,
                            std::move(scratch)));
        });
        const std::string where = in.name + " algorithm " +
                                  std::to_string(static_cast<int>(alg)) + " capacity " +
                                  std::to_string(sc.capacity);
        ASSERT_TRUE(r->ok()) << where;
        EXPECT_EQ(n, sc.want_allocations) << where;
        if (sc.want_allocations == 0) {
          EXPECT_EQ((*r)->data(), storage) << where;
        }
        EXPECT_EQ(**r, want) << where;
      }
    }
  }
}

TEST(CleanupTest, SlidesAndMerges) {
  struct Case {
    std::string name;
    std::vector<uint32_t> a, b;
    std::vector<int64_t> in, want;
  };
  const std::vector<Case> cases = {
      // b[2:4] repeats a[2:4], so the second block joins the first without moving it.
      {"merge forward in b", {0, 1, 2, 3}, {0, 1, 2, 3, 2, 3}, {0, 0, 2, 2, 4, 2},
       {0, 0, 4, 4, 6, 0}},
      // P is not at the origin and its copy ends where B starts in b: P slides right.
      {"slide right in b", {5, 0, 1}, {5, 9, 0, 0, 1}, {0, 0, 1, 1, 2, 1, 2, 4, 1},
       {0, 0, 1, 1, 3, 2, 3, 5, 0}},
      {"gap in a", {0, 1, 0, 1}, {0, 1}, {0, 0, 1, 3, 1, 1}, {0, 0, 2, 4, 2, 0}},
      {"empty blocks vanish", {0, 1}, {0, 2, 1}, {0, 0, 0, 0, 0, 1, 1, 2, 1},
       {0, 0, 1, 1, 2, 1, 2, 3, 0}},
      {"last block slides to the sentinel", {0, 9, 1}, {0, 1, 1}, {0, 0, 1, 2, 1, 1, 3, 3, 0},
       {0, 0, 1, 2, 2, 1, 3, 3, 0}},
      {"adjacent blocks stay apart", {0, 1, 1}, {0, 1, 1}, {0, 0, 1, 1, 1, 2},
       {0, 0, 1, 1, 1, 2, 3, 3, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Cleanup(c.a, c.b, c.in), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(PreprocessTest, NumbersInOrderOfFirstAppearance) {
  const std::string a = "abca", b = "cxa";
  Preprocessed p = Preprocess<char>(std::span<const char>(a), std::span<const char>(b));
  EXPECT_THAT(p.a, ElementsAreArray({0u, 1u, 2u, 0u}));
  EXPECT_THAT(p.b, ElementsAreArray({2u, 3u, 0u}));
  EXPECT_EQ(p.max_a, 3u);
  EXPECT_EQ(p.max_b, 4u);
  Preprocessed e = Preprocess<char>({}, {});
  EXPECT_EQ(e.max_a, 1u);
  EXPECT_EQ(e.max_b, 1u);
}

TEST(ComputeDeathTest, NotDenseNumbers) {
  const std::vector<uint32_t> a = {0, 1}, b = {1, 0};
  EXPECT_DEATH((void)Compute(Context::Background(), a, b, 2, 9, Algorithm::kMyers),
               "maxB is too large");
  EXPECT_DEATH((void)Compute(Context::Background(), a, b, 1, 2, Algorithm::kHunt),
               "not using dense numbers");
}

}  // namespace
}  // namespace hov::lcs
