// Longest common subsequences of two sequences of dense numbers, reported as matching blocks.
//
// Results are flat lists of integers, three per block (start in a, start in b, length),
// ascending and non-overlapping in both sequences, always closed by the sentinel block
// (len(a), len(b), 0). Callers number their elements densely with Preprocess first:
//
//   auto p = lcs::Preprocess<char32_t>(query_runes, text_runes);
//   HOV_ASSIGN_OR_RETURN(auto blocks, lcs::Compute(ctx, p.a, p.b, p.max_a, p.max_b,
//                                                   lcs::Algorithm::kHistogram));
//   blocks = lcs::Cleanup(p.a, p.b, std::move(blocks));
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#include "base/context/context.h"
#include "base/errors/errors.h"

namespace hov::lcs {

// The algorithm numbers are part of the interface: callers may hold them as plain integers.
enum class Algorithm : int {
  kAuto = 0,       // Myers for up to 5000 unmatched elements, else kHybrid
  kMyers = 1,      // linear-space divide and conquer; minimal
  kHunt = 2,       // Hunt-Szymanski divide and conquer; cheap when elements repeat rarely
  kHistogram = 3,  // splits on rare common elements; skips elements repeated over 32 times
  kHybrid = 4,     // histogram splits, Hunt inside regions whose elements repeat rarely
};

// Dense numbering of two sequences: values of a lie below max_a; values of b that occur in a
// carry a's number, the others lie in [max_a, max_b).
struct Preprocessed {
  std::vector<uint32_t> a;
  std::vector<uint32_t> b;
  uint32_t max_a = 1;
  uint32_t max_b = 1;
};

// Numbers each distinct element in order of first appearance, in a and then in b. max_a and
// max_b are at least 1.
template <class T, class Hash = absl::Hash<T>, class Eq = std::equal_to<T>>
Preprocessed Preprocess(std::span<const T> a, std::span<const T> b) {
  absl::flat_hash_map<T, uint32_t, Hash, Eq> ids;
  ids.reserve(a.size());
  Preprocessed out;
  out.a.reserve(a.size());
  out.b.reserve(b.size());
  for (const T& v : a) {
    auto [it, inserted] = ids.try_emplace(v, static_cast<uint32_t>(ids.size()));
    out.a.push_back(it->second);
  }
  const auto max_a = static_cast<uint32_t>(ids.size());
  for (const T& v : b) {
    auto [it, inserted] = ids.try_emplace(v, static_cast<uint32_t>(ids.size()));
    out.b.push_back(it->second);
  }
  out.max_a = max_a == 0 ? 1 : max_a;
  out.max_b = ids.empty() ? 1 : static_cast<uint32_t>(ids.size());
  return out;
}

// The blocks of a longest common subsequence of a and b (Histogram and Hybrid may leave out
// elements that repeat more than 32 times in a region). All work space and the result share one
// block of integers: `scratch`'s storage when its capacity suffices (the result then lies in
// it), else one new allocation; nothing else is allocated. With a' and b' the parts between the
// common prefix and suffix and c = 2 * (len(a') + len(b')) + 4, the block needs: Myers
// max(c, 2c/3 + max_a/32 + 1) + 3; Hunt and Hybrid 9 + 3 * min(len(a'), len(b')) + len(a') +
// 2 * max_a + 2 * len(b') + 4; Histogram the same without 2 * len(b') + 4; Auto max_a to count,
// then what its choice needs. Inputs equal apart from one side's middle need 9.
// Fails with the context's error when it is done at one of the algorithms' check points, and
// with "unsupported algorithm: %v" for a number outside Algorithm. Values of a at or above
// max_a, or max_b above len(a) + len(b), are programming errors that stop the process.
Result<std::vector<int64_t>> Compute(const Context& ctx, std::span<const uint32_t> a,
                                     std::span<const uint32_t> b, uint32_t max_a, uint32_t max_b,
                                     Algorithm algorithm, std::vector<int64_t> scratch = {});

// Slides blocks so that neighbours merge, drops empty blocks and appends the sentinel. Works in
// the storage of `blocks`.
std::vector<int64_t> Cleanup(std::span<const uint32_t> a, std::span<const uint32_t> b,
                             std::vector<int64_t> blocks);

}  // namespace hov::lcs
