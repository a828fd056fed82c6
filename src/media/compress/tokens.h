// Estimates of the model tokens a media item costs, and stable names for unnamed media.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors/errors.h"
#include "base/errors/result.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::media {

using Media = ::brm::trevoxa_common_pb::Media;

// Images cost `tokens_per_image`, or when that is 0 a cost from their size read from the header;
// PDF files cost nothing; audio and video cost `tokens_per_second` per second of duration,
// rounded up and capped at UINT32_MAX. A null `media` costs 0. Fails for an image that has no
// inline bytes or whose header cannot be read (only when `tokens_per_image` is 0).
Result<uint32_t> GetMediaTokenCount(const Media* media, uint32_t tokens_per_image,
                                    int64_t tokens_per_second);

// 32 lowercase hex digits: the first 16 bytes of SHA-256 over "<n>:<a>:<b>:" followed by `bytes`.
std::string DeterministicMediaDisplayName(int64_t n, std::string_view a, std::string_view b,
                                          std::string_view bytes);

}  // namespace hov::media
