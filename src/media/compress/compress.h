// Keeps images that travel to a model under a byte budget and a longest side: large opaque PNGs
// become JPEGs, oversized or heavy images are scaled down step by step and re-encoded.
#pragma once

#include <cstdint>
#include <memory>

// The schema types are only named here; the generated headers are among the largest of the
// tree, so they stay in the .cc files.
namespace brm::noctra_pb {
class MediaCompressionConfig;
}  // namespace brm::noctra_pb
namespace brm::trevoxa_common_pb {
class Media;
}  // namespace brm::trevoxa_common_pb

namespace hov::media {

using Media = ::brm::trevoxa_common_pb::Media;

struct CompressConfig {
  // Budget for the base64-encoded size of the image, in bytes.
  int64_t MaxBytes = 5242880;
  // Longest allowed side, in pixels.
  uint64_t MaxSide = 2000;
  // JPEG quality, 1 to 100.
  int64_t JPEGQuality = 85;
  // A PNG of at least this many bytes may become a JPEG; 0 disables transcoding.
  int64_t TranscodeMinBytes = 131072;
};

// The defaults, overridden by the message's valid settings; `config` may be null.
CompressConfig CompressConfigFromProto(const ::brm::noctra_pb::MediaCompressionConfig* config);

// Returns `media` itself when nothing needs doing or anything goes wrong (never fails), else a
// copy with re-encoded inline bytes and possibly a new mime_type; every other field is kept.
std::shared_ptr<const Media> CompressMedia(std::shared_ptr<const Media> media,
                                           const CompressConfig& config);

}  // namespace hov::media
