// The structure of a WebM (or Matroska) file as far as completeness checks need it: the EBML
// header's document type and the Segment's Clusters that hold blocks, with their block counts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"

namespace hov::ebml {

struct Cluster {
  size_t offset = 0;
  size_t simple_blocks = 0;
  size_t block_groups = 0;
};

// At most this many Clusters are listed. An empty Cluster takes five bytes of input but a whole
// entry in memory, so listing them all would let a crafted file grow several times its size;
// checks need only to know whether some Cluster holds blocks.
inline constexpr size_t kMaxListedClusters = 64;

struct WebMFile {
  std::string doc_type;  // "webm", "matroska", ... (empty when the header names none)
  size_t segment_offset = 0;
  // The first kMaxListedClusters Clusters that hold at least one SimpleBlock or BlockGroup, in
  // file order. Clusters without blocks are only counted.
  std::vector<Cluster> clusters;
  size_t cluster_count = 0;  // every Cluster of the Segment
};

// Parses the EBML header (which must come first) and the first Segment with its Clusters.
// Elements other than Clusters are skipped by their sizes. The whole Segment is read, so a file
// truncated or malformed anywhere fails, however early its blocks come. Fails when the header or
// a Segment is missing, when any element overruns its parent or the input, or on malformed ids
// and sizes.
Result<WebMFile> ParseWebM(std::string_view data);

}  // namespace hov::ebml
