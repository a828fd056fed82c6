// Half-open spans of offsets into a text. The unit (bytes or UTF-16 units) is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

namespace hov::strfmt {
class State;
}

namespace hov::offset {

struct Range {
  int64_t Offset = 0;     // first position
  int64_t end_offset = 0;  // one past the last position

  int64_t Len() const { return end_offset - Offset; }
  bool Empty() const { return Offset == end_offset; }
  // The end position counts as contained.
  bool Contains(int64_t x) const { return Offset <= x && x <= end_offset; }
  bool ContainsRange(const Range& o) const {
    return o.Offset >= Offset && o.end_offset <= end_offset;
  }
  // Empty ranges overlap nothing, not even themselves; touching ranges do not overlap.
  bool Overlaps(const Range& o) const {
    return !Empty() && !o.Empty() && Offset < o.end_offset && o.Offset < end_offset;
  }
  // Present only when the two overlap.
  std::optional<Range> Intersect(const Range& o) const;
  std::optional<Range> Union(const Range& o) const;
  // Earlier start first; at equal starts the longer range first.
  bool Less(const Range& o) const {
    return Offset < o.Offset || (Offset == o.Offset && end_offset > o.end_offset);
  }
  // -1, 0 or 1 in the order of Less.
  int Compare(const Range& o) const;
  Range Shift(int64_t d) const { return Range{Offset + d, end_offset + d}; }
  // "(offset, end)"
  std::string String() const;

  friend bool operator==(const Range&, const Range&) = default;
};

// A range with 0 <= offset <= end. Anything else is a programming error: the process stops
// with a fatal log attributed to the caller.
Range NewRange(int64_t offset, int64_t end,
               std::source_location loc = std::source_location::current());

}  // namespace hov::offset
