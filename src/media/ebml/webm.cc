#include "media/ebml/webm.h"

#include "media/ebml/ebml.h"

namespace hov::ebml {
namespace {

Error UnknownSizeError(const Element& e) {
  return Errorf("element 0x%X at offset %d has an unknown size where one is required: %w", e.id,
                e.offset, Error(ErrInvalid));
}

// Walks the children of the Cluster `c`, counting its blocks, and returns where the Cluster
// ends. An unknown-size Cluster ends at the first element that belongs to the Segment's level
// (the next Cluster, Cues, ...) or at `parent_end`.
Result<size_t> ParseCluster(std::string_view data, const Element& c, size_t parent_end,
                            Cluster* out) {
  out->offset = c.offset;
  const size_t end = c.unknown_size() ? parent_end : c.data_end();
  size_t pos = c.data_offset;
  while (pos < end) {
    if (c.unknown_size()) {
      HOV_ASSIGN_OR_RETURN(Vint id, ReadVint(data.substr(0, end), pos, 4));
      const uint32_t id_value = static_cast<uint32_t>(id.value) | (1u << (7 * id.length));
      if (IsSegmentLevelID(id_value)) return pos;
    }
    HOV_ASSIGN_OR_RETURN(Element e, ReadElement(data, pos, end));
    if (e.unknown_size()) return UnknownSizeError(e);
    if (e.id == kIDSimpleBlock) ++out->simple_blocks;
    if (e.id == kIDBlockGroup) ++out->block_groups;
    pos = e.data_end();
  }
  return end;
}

}  // namespace

Result<WebMFile> ParseWebM(std::string_view data) {
  WebMFile file;
  HOV_ASSIGN_OR_RETURN(Element header, ReadElement(data, 0, data.size()));
  if (header.id != kIDEBML) {
    return Errorf("missing EBML header (first element is 0x%X): %w", header.id,
                  Error(ErrInvalid));
  }
  if (header.unknown_size()) return UnknownSizeError(header);
  for (size_t pos = header.data_offset; pos < header.data_end();) {
    HOV_ASSIGN_OR_RETURN(Element e, ReadElement(data, pos, header.data_end()));
    if (e.unknown_size()) return UnknownSizeError(e);
    if (e.id == kIDDocType) {
      std::string_view doc_type = data.substr(e.data_offset, e.size);
      // Strings may be padded with zero bytes.
      while (!doc_type.empty() && doc_type.back() == '\0') doc_type.remove_suffix(1);
      file.doc_type = std::string(doc_type);
    }
    pos = e.data_end();
  }

  // Top-level elements up to the Segment (usually none, or Void padding).
  size_t pos = header.data_end();
  Element segment;
  for (;;) {
    if (pos >= data.size()) return Errorf("missing Segment: %w", Error(ErrTruncated));
    HOV_ASSIGN_OR_RETURN(Element e, ReadElement(data, pos, data.size()));
    if (e.id == kIDSegment) {
      segment = e;
      break;
    }
    if (e.unknown_size()) return UnknownSizeError(e);
    pos = e.data_end();
  }
  file.segment_offset = segment.offset;

  const size_t segment_end = segment.unknown_size() ? data.size() : segment.data_end();
  pos = segment.data_offset;
  while (pos < segment_end) {
    HOV_ASSIGN_OR_RETURN(Element e, ReadElement(data, pos, segment_end));
    if (segment.unknown_size() && (e.id == kIDEBML || e.id == kIDSegment)) break;  // next stream
    if (e.id == kIDCluster) {
      Cluster c;
      HOV_ASSIGN_OR_RETURN(pos, ParseCluster(data, e, segment_end, &c));
      ++file.cluster_count;
      if ((c.simple_blocks > 0 || c.block_groups > 0) &&
          file.clusters.size() < kMaxListedClusters) {
        file.clusters.push_back(c);
      }
      continue;
    }
    if (e.unknown_size()) return UnknownSizeError(e);
    pos = e.data_end();
  }
  return file;
}

}  // namespace hov::ebml
