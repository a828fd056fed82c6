// The steps of CompressMedia, open to its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/compress/compress.h"
#include "media/image/image.h"

namespace hov::media::internal {

// 4 x ceil(n / 3): the length of n bytes in padded standard base64.
inline int64_t EncodedSize(uint64_t n) { return static_cast<int64_t>((n + 2) / 3 * 4); }

// JPEG bytes of an opaque image when they save at least a quarter of `size`; otherwise none
// (also for any image with a pixel that is not fully opaque).
std::optional<std::string> SmallerAsJPEG(const image::Image& img, int64_t size, int64_t quality);

// A copy of `media` whose inline bytes and mime_type are the new ones.
std::shared_ptr<const Media> CompressedMedia(const Media& media, std::string bytes,
                                             std::string mime_type);

// The image scaled with Lanczos-3 so that its longest side is `side`, keeping the aspect ratio;
// a copy when it already fits.
image::Image ResizeToMaxSide(const image::Image& img, uint64_t side);

// CompressMedia, recording in `target_sides` (when given) each longest side the shrinking loop
// tries, in order.
std::shared_ptr<const Media> CompressMediaTraced(std::shared_ptr<const Media> media,
                                                 const CompressConfig& config,
                                                 std::vector<uint64_t>* target_sides);

}  // namespace hov::media::internal
