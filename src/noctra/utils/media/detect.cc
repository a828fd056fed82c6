#include "noctra/utils/media/detect.h"

#include <cstring>

#include <span>
#include "base/strings/strings.h"
#include "base/utf8/utf8.h"
#include "media/ebml/webm.h"
#include "noctra/utils/media/mimetable.h"
#include "noctra/utils/media/sniff.h"

namespace hov::media {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

bool IsTIFF(std::string_view data) {
  using namespace std::string_view_literals;  // NOLINT: patterns with zero bytes
  return data.starts_with("II*\x00"sv) || data.starts_with("MM\x00*"sv);
}

std::string Normalize(std::string mime) {
  if (mime == "image/tif" || mime == "image/x-tiff") return "image/tiff";
  if (mime == "audio/wave" || mime == "audio/x-wav" || mime == "audio/vnd.wave") {
    return "audio/wav";
  }
  return mime;
}

std::string RefineByExtension(std::string_view path) {
  const std::string ext = strings::ToLowerASCII(PathExtension(path));
  if (ext == ".tif" || ext == ".tiff") return "image/tiff";
  std::optional<std::string> by_ext = TypeByExtension(ext);
  if (!by_ext) return std::string(kOctetStream);
  std::optional<std::string> base = MediaTypeWithoutParams(*by_ext);
  std::string type = base ? std::move(*base) : std::move(*by_ext);
  // Content that sniffs as binary is never declared text because of its name.
  if (type.starts_with("text/")) return std::string(kOctetStream);
  return Normalize(std::move(type));
}

bool IsImageType(std::string_view mime) { return mime.starts_with("image/"); }

}  // namespace

std::string_view PathExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (path.find('/', dot) != std::string_view::npos) return {};
  return path.substr(dot);
}

std::string TriageOggMimeType(std::string_view path) {
  const std::string ext = strings::ToLowerASCII(PathExtension(path));
  if (ext == ".ogv") return "video/ogg";
  if (ext == ".oga" || ext == ".ogg" || ext == ".spx" || ext == ".opus") return "audio/ogg";
  return "application/ogg";
}

std::string DetectMimeType(std::string_view path, std::string_view data) {
  if (IsTIFF(data)) return "image/tiff";
  const std::string_view sniffed = SniffContentType(data);
  if (sniffed == "application/ogg") return TriageOggMimeType(path);
  if (sniffed == kOctetStream) return RefineByExtension(path);
  return Normalize(std::string(sniffed));
}

bool ShouldTreatAsBinary(std::string_view data, std::string_view mime_type) {
  if (mime_type == "application/pdf") return true;
  if (std::memchr(data.data(), 0, data.size()) != nullptr) return true;
  return !utf8::Valid(data);
}

int64_t FindLeadingImageMagicOffset(std::string_view mime_type, std::string_view data) {
  std::string_view magic;
  if (mime_type == "image/gif") {
    magic = "GIF8";
  } else if (mime_type == "image/png") {
    magic = "\x89PNG\r\n\x1A\n";
  } else if (mime_type == "image/jpeg") {
    magic = "\xFF\xD8\xFF";
  } else {
    return -1;
  }
  const size_t pos = data.find(magic);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

Error ValidateImageMedia(std::string_view mime_type, std::string_view data) {
  const std::string detected = DetectMimeType("", data);
  if (detected == mime_type) return nullptr;
  if (const int64_t offset = FindLeadingImageMagicOffset(mime_type, data); offset > 0) {
    return Errorf("invalid %s: header found at byte offset %d after leading non-image bytes",
                  mime_type, offset);
  }
  if (IsImageType(detected)) {
    return Errorf("image header format %q does not match %s", detected, mime_type);
  }
  return Errorf("invalid or corrupt %s: missing %s header", mime_type, mime_type);
}

namespace {

uint32_t ReadBE32(std::string_view b) {
  return (uint32_t{static_cast<uint8_t>(b[0])} << 24) |
         (uint32_t{static_cast<uint8_t>(b[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(b[2])} << 8) | uint32_t{static_cast<uint8_t>(b[3])};
}

uint64_t ReadBE64(std::string_view b) {
  return (uint64_t{ReadBE32(b)} << 32) | ReadBE32(b.substr(4));
}

}  // namespace

Error ValidateISOBMFFContainer(std::string_view data) {
  bool finalized_moov = false;
  size_t offset = 0;
  while (offset < data.size()) {
    const size_t remaining = data.size() - offset;
    if (remaining < 8) return Errorf("truncated ISO BMFF box header at offset %d", offset);
    const std::string_view box = data.substr(offset);
    const uint32_t size32 = ReadBE32(box);
    const std::string box_type(box.substr(4, 4));
    uint64_t header = 8;
    uint64_t size = size32;
    if (size32 == 0) {
      size = remaining;  // runs to the end of the file
    } else if (size32 == 1) {
      if (remaining < 16) {
        return Errorf("truncated 64-bit box header for %q at offset %d", box_type, offset);
      }
      header = 16;
      size = ReadBE64(box.substr(8));
    }
    if (size < header) {
      return Errorf("invalid box size %d for %q at offset %d", size, box_type, offset);
    }
    // Compared against what is left, so a 64-bit size can never overflow the offset.
    if (size > remaining) {
      return Errorf("truncated box %q at offset %d (declares %d bytes, %d remaining)", box_type,
                    offset, size, remaining);
    }
    if (box_type == "moov" && size32 != 0 && size > header) finalized_moov = true;
    offset += static_cast<size_t>(size);
  }
  if (!finalized_moov) {
    return New(
        "incomplete MP4/MOV container: missing finalized 'moov' atom (file may be truncated or "
        "unfinalized)");
  }
  return nullptr;
}

Error ValidateWebMContainer(std::string_view data) {
  Result<ebml::WebMFile> file = ebml::ParseWebM(data);
  if (!file.ok()) return Errorf("invalid or truncated WebM container: %w", file.error());
  for (const ebml::Cluster& c : file->clusters) {
    if (c.simple_blocks > 0 || c.block_groups > 0) return nullptr;
  }
  return New("incomplete WebM container: missing media blocks");
}

Error ValidateBinaryMedia(std::string_view mime_type, std::string_view data) {
  static constexpr std::string_view kImages[] = {"image/bmp",  "image/gif",  "image/png",
                                                 "image/jpeg", "image/tiff", "image/webp",
                                                 "image/x-icon"};
  static constexpr std::string_view kWebM[] = {"audio/webm", "video/webm"};
  static constexpr std::string_view kISOBMFF[] = {
      "audio/m4a",  "audio/mp4",   "audio/x-m4a", "video/mp4",
      "video/3gpp", "video/3gpp2", "video/x-m4v", "video/quicktime"};
  auto in = [mime_type](std::span<const std::string_view> set) {
    for (std::string_view m : set) {
      if (m == mime_type) return true;
    }
    return false;
  };
  if (in(kImages)) return ValidateImageMedia(mime_type, data);
  if (in(kWebM)) return ValidateWebMContainer(data);
  if (in(kISOBMFF)) return ValidateISOBMFFContainer(data);
  return nullptr;
}

}  // namespace hov::media
