// A text differ in the diff-match-patch style: the Myers bisection diff with the common
// prefix/suffix and half-match speed-ups, a deadline after which it settles for a correct but
// not minimal diff, and the merge and semantic cleanups.
//
// Texts come in as UTF-8 and are compared as sequences of code points, so an operation never
// splits a character. Bytes that are not valid UTF-8 are kept, not replaced: each one decodes
// to a code point of the lone-surrogate range U+DC80..U+DCFF (valid UTF-8 never yields a
// surrogate) and encodes back to the same byte, so Encode(Decode(s)) == s for every s.
//
// All functions are pure and may run in any number of threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/time/time.h"

namespace hov::dmp {

enum class Operation : int8_t { kDelete = -1, kEqual = 0, kInsert = 1 };

// One operation of a diff over code points.
struct Diff {
  Operation op;
  std::u32string text;

  std::string Utf8() const;  // text encoded back to UTF-8
  bool operator==(const Diff&) const = default;
};

using Diffs = std::vector<Diff>;

// UTF-8 to code points and back, keeping invalid bytes (see above).
std::u32string Decode(std::string_view utf8);
std::string Encode(std::u32string_view text);

struct Options {
  // Time allowed for one diff; zero or negative means no limit (and no half-match speed-up,
  // which can give a non-minimal diff).
  absl::Duration timeout = absl::Seconds(1);
};

// The diff of text1 against text2, merged (DiffCleanupMerge). Equal texts give one equal
// operation (none when empty).
Diffs DiffMain(std::u32string_view text1, std::u32string_view text2, const Options& opts = {});
Diffs DiffMain(std::string_view text1, std::string_view text2, const Options& opts = {});

// Joins adjacent operations of a kind, factors common prefixes and suffixes out of
// delete/insert pairs, and shifts single edits sideways to remove equalities where it can.
void DiffCleanupMerge(Diffs& diffs);

// Removes equalities that are no longer than the edits on both sides of them, then shifts
// edits to word and line boundaries (DiffCleanupSemanticLossless) and turns an overlap of a
// deletion and an insertion into an equality when it is at least half of either.
void DiffCleanupSemantic(Diffs& diffs);

// Boundary score of the text before and after a cut; higher is a better place for an edit.
using BoundaryScoreFn = absl::FunctionRef<int(std::u32string_view one, std::u32string_view two)>;

// The standard boundary score, 0 (inside a word) to 6 (at the edge of the text).
int SemanticScore(std::u32string_view one, std::u32string_view two);

// Moves each single edit between two equalities sideways to the placement with the best
// score(equality1, edit) + score(edit, equality2) (the later one on ties), without changing
// what the diff says. Equalities that become empty are removed.
void DiffCleanupSemanticLossless(Diffs& diffs, BoundaryScoreFn score);
inline void DiffCleanupSemanticLossless(Diffs& diffs) {
  DiffCleanupSemanticLossless(diffs, SemanticScore);
}

// The two texts a diff joins: text1 (equal and delete) and text2 (equal and insert).
std::u32string DiffText1(const Diffs& diffs);
std::u32string DiffText2(const Diffs& diffs);

}  // namespace hov::dmp
