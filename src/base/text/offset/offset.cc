#include "base/text/offset/offset.h"

#include <algorithm>

#include "base/log/log.h"
#include "base/strfmt/strfmt.h"

namespace hov::offset {

std::optional<Range> Range::Intersect(const Range& o) const {
  if (!Overlaps(o)) return std::nullopt;
  return Range{std::max(Offset, o.Offset), std::min(end_offset, o.end_offset)};
}

std::optional<Range> Range::Union(const Range& o) const {
  if (!Overlaps(o)) return std::nullopt;
  return Range{std::min(Offset, o.Offset), std::max(end_offset, o.end_offset)};
}

int Range::Compare(const Range& o) const {
  if (Less(o)) return -1;
  if (o.Less(*this)) return 1;
  return 0;
}

std::string Range::String() const { return Sprintf("(%v, %v)", Offset, end_offset); }

Range NewRange(int64_t offset, int64_t end, std::source_location loc) {
  if (end < offset || offset < 0) {
    log::FatalDepth(loc, Sprintf("invalid range: [%v, %v)", offset, end));
  }
  return Range{offset, end};
}

}  // namespace hov::offset
