// A small reader of EBML, the binary element format of Matroska and WebM files.
//
// An element is an id (a variable-length integer of 1-4 bytes that keeps its length marker), a
// data size (a variable-length integer of 1-8 bytes with the marker removed; all value bits set
// means "unknown size") and the data. Every length read here is checked against the bytes that
// remain: truncated or malformed input is an error, never a read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::ebml {

// Input ended inside an element; wrapped by the errors that report where.
HOV_SENTINEL_ERROR(ErrTruncated, "ebml: truncated input");
// Bytes that cannot be an EBML id or size.
HOV_SENTINEL_ERROR(ErrInvalid, "ebml: invalid element");

// The data size of an element whose size is unknown (it ends where its parent's next child
// begins, or at the end of the input).
inline constexpr uint64_t kUnknownSize = UINT64_MAX;

// Element ids used by the readers here.
inline constexpr uint32_t kIDEBML = 0x1A45DFA3;
inline constexpr uint32_t kIDDocType = 0x4282;
inline constexpr uint32_t kIDVoid = 0xEC;
inline constexpr uint32_t kIDCRC32 = 0xBF;
inline constexpr uint32_t kIDSegment = 0x18538067;
inline constexpr uint32_t kIDSeekHead = 0x114D9B74;
inline constexpr uint32_t kIDInfo = 0x1549A966;
inline constexpr uint32_t kIDTracks = 0x1654AE6B;
inline constexpr uint32_t kIDChapters = 0x1043A770;
inline constexpr uint32_t kIDCues = 0x1C53BB6B;
inline constexpr uint32_t kIDAttachments = 0x1941A469;
inline constexpr uint32_t kIDTags = 0x1254C367;
inline constexpr uint32_t kIDCluster = 0x1F43B675;
inline constexpr uint32_t kIDSimpleBlock = 0xA3;
inline constexpr uint32_t kIDBlockGroup = 0xA0;

// A variable-length integer as stored: its value with the length marker removed, its length in
// bytes, and whether every value bit is set (the reserved "unknown" value of sizes).
struct Vint {
  uint64_t value = 0;
  int length = 0;
  bool all_ones = false;
};

// Reads the variable-length integer at `offset` of at most `max_length` bytes (8 for sizes).
Result<Vint> ReadVint(std::string_view data, size_t offset, int max_length = 8);

// One element's header.
struct Element {
  uint32_t id = 0;              // with its length marker, as ids are written (0x1A45DFA3)
  uint64_t size = 0;            // data size, or kUnknownSize
  size_t offset = 0;            // where the id begins
  size_t data_offset = 0;       // where the data begins
  bool unknown_size() const { return size == kUnknownSize; }
  // End of the data for a known size.
  size_t data_end() const { return data_offset + static_cast<size_t>(size); }
};

// Reads the element header at `offset`, whose data must end at or before `limit` (at most
// data.size()) unless its size is unknown. Errors wrap ErrTruncated or ErrInvalid.
Result<Element> ReadElement(std::string_view data, size_t offset, size_t limit);

// Whether `id` is an element that can only appear at the top level of a Segment (or above): the
// children that end an unknown-size Cluster.
bool IsSegmentLevelID(uint32_t id);

}  // namespace hov::ebml
