// A small mutation fuzzer for tests: runs a target on seed inputs and then on mutations of them
// until a time budget is spent. No coverage feedback; the mutations aim at what breaks parsers
// of hostile text: flipped and random bytes, cut and spliced inputs, and chunks or dictionary
// tokens repeated many times (deep nesting, long runs).
//
//   TEST(SedFuzz, NoCrashNoHang) {
//     testutil::fuzz::Run({"s/a/b/g", "1,3{p}"}, [](std::string_view in) { (void)Parse(in); });
//   }
//
// Inside a TEST body spell it testutil::fuzz::Run: gtest's Test has a Run of its own.
//
// The budget is two seconds per call unless HOV_FUZZ_SECONDS says otherwise, so CI runs each
// driver briefly and a developer can run one for minutes. An input that runs longer than the
// per-input limit fails the test and is written to a file named in the failure.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "absl/time/time.h"

namespace hov::testutil::fuzz {

struct Options {
  // Time for mutations after the seeds have run; HOV_FUZZ_SECONDS overrides it.
  absl::Duration budget = absl::Seconds(2);
  // One input running longer than this fails the test (a hang or a quadratic path).
  absl::Duration per_input_limit = absl::Seconds(10);
  // HOV_FUZZ_SEED overrides it; the failure message names the seed used.
  uint64_t seed = 1;
  // Mutations never grow an input beyond this many bytes.
  size_t max_len = 1 << 16;
  // Tokens worth inserting and repeating ("$(", "{", "\"a\":[").
  std::vector<std::string> dictionary;
};

// One mutation of input: a few random edits, some drawn from seeds and the dictionary.
std::string Mutate(std::string_view input, std::mt19937_64& rng, const std::vector<std::string>& seeds,
                   const Options& options);

// Runs target on every seed, then on mutations until the budget is spent; returns how many
// inputs ran. A target reports faults through gtest assertions, by crashing or by throwing (a
// panic); a crash or a throw saves the input.
int64_t Run(const std::vector<std::string>& seeds, const std::function<void(std::string_view)>& target,
            Options options = {});

}  // namespace hov::testutil::fuzz
