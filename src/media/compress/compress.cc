#include "media/compress/compress.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/log/log.h"
#include "media/compress/compress_internal.h"
#include "noctra_pb/noctra.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::media {

CompressConfig CompressConfigFromProto(const ::brm::noctra_pb::MediaCompressionConfig* config) {
  CompressConfig out;
  if (config == nullptr) return out;
  if (config->has_max_bytes() && config->max_bytes() >= 1) out.MaxBytes = config->max_bytes();
  if (config->has_max_side() && config->max_side() >= 1) {
    out.MaxSide = static_cast<uint64_t>(config->max_side());
  }
  if (config->has_jpeg_quality() && config->jpeg_quality() >= 1 &&
      config->jpeg_quality() <= 100) {
    out.JPEGQuality = config->jpeg_quality();
  }
  if (config->has_transcode_min_bytes()) {
    out.TranscodeMinBytes = std::max<int64_t>(0, config->transcode_min_bytes());
  }
  return out;
}

namespace internal {

namespace {

// The smallest target side the shrinking loop goes on from; the first target at or below it is
// the last one tried, which bounds the number of encodings.
constexpr uint64_t kMinSide = 256;

int Quality(int64_t q) { return static_cast<int>(std::clamp<int64_t>(q, 1, 100)); }

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<std::string> SmallerAsJPEG(const image::Image& img, int64_t size, int64_t quality) {
  if (!img.IsOpaque()) return std::nullopt;
  Result<std::string> jpeg = image::EncodeJPEG(img, Quality(quality));
  if (!jpeg.ok()) return std::nullopt;
  if (static_cast<int64_t>(jpeg->size()) > size / 4 * 3) return std::nullopt;
  return std::move(jpeg).value();
}

std::shared_ptr<const Media> CompressedMedia(const Media& media, std::string bytes,
                                             std::string mime_type) {
  auto out = std::make_shared<Media>(media);
  out->set_inline_data(std::move(bytes));
  out->set_mime_type(std::move(mime_type));
  return out;
}

image::Image ResizeToMaxSide(const image::Image& img, uint64_t side) {
  uint64_t w = static_cast<uint64_t>(img.width());
  uint64_t h = static_cast<uint64_t>(img.height());
  if (w <= side && h <= side) return img;
  double s = static_cast<double>(side);
  uint64_t nw = side, nh = side;
  if (h < w) {
    nh = static_cast<uint64_t>(std::floor(s * static_cast<double>(h) / static_cast<double>(w)));
  } else {
    nw = static_cast<uint64_t>(std::floor(s * static_cast<double>(w) / static_cast<double>(h)));
  }
  // A very thin image would round a side down to nothing; keep at least one pixel.
  nw = std::max<uint64_t>(nw, 1);
  nh = std::max<uint64_t>(nh, 1);
  return image::ResizeLanczos3(img, static_cast<int>(nw), static_cast<int>(nh));
}

std::shared_ptr<const Media> CompressMediaTraced(std::shared_ptr<const Media> media,
                                                 const CompressConfig& config,
                                                 std::vector<uint64_t>* target_sides) {
  if (media == nullptr || !StartsWith(media->mime_type(), "image/") ||
      media->payload_case() != Media::kInlineData || media->inline_data().empty()) {
    return media;
  }
  const std::string& data = media->inline_data();
  Result<image::Config> header = image::DecodeConfig(data);
  if (!header.ok()) {
    if (log::V(2)) log::Infof("media compression: cannot read image header: %v", header.error());
    return media;
  }
  const uint64_t width = static_cast<uint64_t>(header->width);
  const uint64_t height = static_cast<uint64_t>(header->height);
  const int64_t size = static_cast<int64_t>(data.size());
  const int64_t encoded = EncodedSize(data.size());
  const bool oversized = width > config.MaxSide || height > config.MaxSide;
  const bool transcode = header->format == "png" && config.TranscodeMinBytes > 0 &&
                         size >= config.TranscodeMinBytes;
  if (!oversized && config.MaxBytes >= encoded && !transcode) return media;

  Result<image::Image> decoded = image::Decode(data);
  if (!decoded.ok()) {
    if (log::V(2)) log::Infof("media compression: cannot decode image: %v", decoded.error());
    return media;
  }
  const image::Image& img = *decoded;

  if (!oversized && transcode) {
    std::optional<std::string> jpeg = SmallerAsJPEG(img, size, config.JPEGQuality);
    if (jpeg && EncodedSize(jpeg->size()) <= config.MaxBytes) {
      if (log::V(2)) {
        log::Infof("media compression: PNG of %d bytes transcoded to JPEG of %d bytes", size,
                   jpeg->size());
      }
      return CompressedMedia(*media, std::move(*jpeg), "image/jpeg");
    }
    if (encoded <= config.MaxBytes) return media;
  }

  uint64_t target = config.MaxSide;
  if (!oversized) {
    // Too heavy but small enough: aim at the side whose area fits the budget.
    double ratio = config.MaxBytes > 0 ? static_cast<double>(config.MaxBytes) /
                                             static_cast<double>(encoded)
                                       : 0.0;
    double side = std::floor(static_cast<double>(std::max(width, height)) * std::sqrt(ratio));
    target = std::max<uint64_t>(kMinSide, static_cast<uint64_t>(side));
  }

  const std::string& mime = media->mime_type();
  for (;;) {
    if (target_sides != nullptr) target_sides->push_back(target);
    image::Image scaled = ResizeToMaxSide(img, target);
    Result<std::string> out = Error();
    std::string out_mime;
    if (mime == "image/png") {
      out = image::EncodePNG(scaled);
      out_mime = "image/png";
      if (out.ok() && config.TranscodeMinBytes > 0 &&
          static_cast<int64_t>(out->size()) >= config.TranscodeMinBytes) {
        std::optional<std::string> jpeg =
            SmallerAsJPEG(scaled, static_cast<int64_t>(out->size()), config.JPEGQuality);
        if (jpeg) {
          out = std::move(*jpeg);
          out_mime = "image/jpeg";
        }
      }
    } else if (mime == "image/tif" || mime == "image/tiff") {
      out = image::EncodeTIFF(scaled);
      out_mime = "image/tiff";
    } else {
      out = image::EncodeJPEG(scaled, Quality(config.JPEGQuality));
      out_mime = "image/jpeg";
    }
    if (!out.ok()) {
      log::Warningf("media compression: cannot encode %s: %v", out_mime, out.error());
      return media;
    }
    if (EncodedSize(out->size()) <= config.MaxBytes || target <= kMinSide) {
      if (log::V(2)) {
        log::Infof("media compression: %dx%d %s of %d bytes re-encoded at side %d as %s of %d bytes",
                   width, height, mime, size, target, out_mime, out->size());
      }
      return CompressedMedia(*media, std::move(out).value(), std::move(out_mime));
    }
    target = 3 * target / 4;
  }
}

}  // namespace internal

std::shared_ptr<const Media> CompressMedia(std::shared_ptr<const Media> media,
                                           const CompressConfig& config) {
  return internal::CompressMediaTraced(std::move(media), config, nullptr);
}

}  // namespace hov::media
