#include "media/compress/tokens.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "absl/strings/ascii.h"
#include "media/image/image.h"

namespace hov::media {

namespace {

// The least an image is charged when its cost follows from its size.
constexpr uint64_t kMinImageTokens = 1122;
// One token per this many pixels.
constexpr uint64_t kPixelsPerToken = 750;
constexpr uint32_t kMaxTokens = std::numeric_limits<uint32_t>::max();

const Error& ErrNoInlineData() {
  static const Error err = New("media has no inline data");
  return err;
}

}  // namespace

Result<uint32_t> GetMediaTokenCount(const Media* media, uint32_t tokens_per_image,
                                    int64_t tokens_per_second) {
  if (media == nullptr) return uint32_t{0};
  std::string mime = absl::AsciiStrToLower(media->mime_type());
  std::string_view m = mime;
  if (m.starts_with("image/")) {
    if (tokens_per_image != 0) return tokens_per_image;
    if (media->payload_case() != Media::kInlineData) return ErrNoInlineData();
    Result<image::Config> cfg = image::DecodeConfig(media->inline_data());
    if (!cfg.ok()) return Errorf("error getting image dimensions: %w", cfg.error());
    uint64_t tokens = static_cast<uint64_t>(cfg->width) * static_cast<uint64_t>(cfg->height) /
                      kPixelsPerToken;
    // Headers allow sides up to 2^31; saturate rather than wrap for absurd ones.
    return static_cast<uint32_t>(std::clamp<uint64_t>(tokens, kMinImageTokens, kMaxTokens));
  }
  if (m == "application/pdf") return uint32_t{0};
  if (m.starts_with("video/") || m.starts_with("audio/")) {
    double d = static_cast<double>(media->duration_seconds());
    if (d > 0 && tokens_per_second >= 1 && std::isfinite(d)) {
      double tokens = std::ceil(d * static_cast<double>(tokens_per_second));
      if (tokens >= static_cast<double>(kMaxTokens)) return kMaxTokens;
      return static_cast<uint32_t>(tokens);
    }
    return uint32_t{0};
  }
  return uint32_t{0};
}

std::string DeterministicMediaDisplayName(int64_t n, std::string_view a, std::string_view b,
                                          std::string_view bytes) {
  std::string prefix = std::to_string(n);
  prefix.reserve(prefix.size() + a.size() + b.size() + 3);
  prefix.append(":").append(a).append(":").append(b).append(":");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, prefix.data(), prefix.size());
  EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(32, '0');
  for (int i = 0; i < 16; ++i) {
    name[static_cast<size_t>(i) * 2] = kHex[digest[i] >> 4];
    name[static_cast<size_t>(i) * 2 + 1] = kHex[digest[i] & 15];
  }
  return name;
}

}  // namespace hov::media
