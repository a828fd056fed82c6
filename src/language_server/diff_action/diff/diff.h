// Unified-diff text of two texts, anchored on the lines that occur exactly once in each.
//
// The diff is not minimal: it takes the longest common subsequence of the unique lines,
// grows each anchor over the equal lines around it and prints hunks with three lines of
// context. That costs O(n log n) in the number of lines however different the texts are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hov::diff {

// A line index into the old and one into the new line list.
struct Pair {
  int64_t x = 0;
  int64_t y = 0;
  friend bool operator==(const Pair&, const Pair&) = default;
};

// The classic unified diff ("diff", "---", "+++" header lines, then "@@" hunks); empty when
// the contents are byte-identical. A last line without line feed is followed by the line
// "\ No newline at end of file".
std::string Diff(std::string_view old_name, std::string_view old_content,
                 std::string_view new_name, std::string_view new_content);

// The lines of a text, each with its "\n". A last line without one gets "\n", the marker and
// "\n" in `tail`'s storage, which must outlive the result.
std::vector<std::string_view> Lines(std::string_view content, std::string& tail);

// The anchors: pairs of equal lines unique in both lists, in increasing order, framed by
// (0, 0) and (len(x), len(y)).
std::vector<Pair> Tgs(const std::vector<std::string_view>& x,
                      const std::vector<std::string_view>& y);

}  // namespace hov::diff
