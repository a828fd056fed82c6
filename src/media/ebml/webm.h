// The structure of a WebM (or Matroska) file as far as completeness checks need it: the EBML
// header's document type and the Segment's Clusters with their block counts.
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

struct WebMFile {
  std::string doc_type;  // "webm", "matroska", ... (empty when the header names none)
  size_t segment_offset = 0;
  std::vector<Cluster> clusters;
};

// Parses the EBML header (which must come first) and the first Segment with its Clusters.
// Elements other than Clusters are skipped by their sizes. Fails when the header or a Segment is
// missing, when any element overruns its parent or the input, or on malformed ids and sizes.
Result<WebMFile> ParseWebM(std::string_view data);

}  // namespace hov::ebml
