#include "media/ebml/ebml.h"

#include <bit>

namespace hov::ebml {

Result<Vint> ReadVint(std::string_view data, size_t offset, int max_length) {
  if (offset >= data.size()) {
    return Errorf("variable-length integer at offset %d: %w", offset, Error(ErrTruncated));
  }
  const auto first = static_cast<uint8_t>(data[offset]);
  // The number of leading zero bits gives the length: 1xxxxxxx is one byte, 01xxxxxx two, ...
  const int length = std::countl_zero(first) + 1;
  if (length > max_length) {
    return Errorf("variable-length integer at offset %d longer than %d bytes: %w", offset,
                  max_length, Error(ErrInvalid));
  }
  if (data.size() - offset < static_cast<size_t>(length)) {
    return Errorf("variable-length integer at offset %d needs %d bytes, %d remaining: %w",
                  offset, length, data.size() - offset, Error(ErrTruncated));
  }
  Vint v;
  v.length = length;
  // length <= 8 here, so the marker bit is inside the first byte (0 bits of value for 8 bytes).
  const uint8_t value_mask = length == 8 ? 0 : static_cast<uint8_t>(0xFF >> length);
  v.value = first & value_mask;
  bool all_ones = (first & value_mask) == value_mask;
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(data[offset + i]);
    v.value = (v.value << 8) | b;
    all_ones = all_ones && b == 0xFF;
  }
  v.all_ones = all_ones;
  return v;
}

Result<Element> ReadElement(std::string_view data, size_t offset, size_t limit) {
  if (limit > data.size()) limit = data.size();
  if (offset >= limit) {
    return Errorf("element header at offset %d: %w", offset, Error(ErrTruncated));
  }
  const std::string_view bounded = data.substr(0, limit);
  HOV_ASSIGN_OR_RETURN(Vint id, ReadVint(bounded, offset, 4));
  // Ids keep their marker bit. An id of all value bits set is reserved.
  uint32_t id_value = static_cast<uint32_t>(id.value) | (1u << (7 * id.length));
  if (id.all_ones) {
    return Errorf("reserved element id at offset %d: %w", offset, Error(ErrInvalid));
  }
  HOV_ASSIGN_OR_RETURN(Vint size, ReadVint(bounded, offset + id.length, 8));
  Element e;
  e.id = id_value;
  e.offset = offset;
  e.data_offset = offset + id.length + size.length;
  e.size = size.all_ones ? kUnknownSize : size.value;
  if (!e.unknown_size() && e.size > limit - e.data_offset) {
    return Errorf("element 0x%X at offset %d declares %d bytes, %d remaining: %w", e.id, offset,
                  e.size, limit - e.data_offset, Error(ErrTruncated));
  }
  return e;
}

bool IsSegmentLevelID(uint32_t id) {
  switch (id) {
    case kIDEBML:
    case kIDSegment:
    case kIDSeekHead:
    case kIDInfo:
    case kIDTracks:
    case kIDChapters:
    case kIDCues:
    case kIDAttachments:
    case kIDTags:
    case kIDCluster:
      return true;
    default:
      return false;
  }
}

}  // namespace hov::ebml
