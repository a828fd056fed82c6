#include "interactions/mime_types/mime_types.h"

#include <array>
#include <span>

#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "learning/darev/api/interactions/proto/content.pb.h"

namespace hov::mime_types {
namespace {

struct Row {
  int32_t value;
  std::string_view mime;
};

// Canonical strings: exactly the enum_value_name annotations of the content schema.
constexpr std::array<Row, 10> kImage = {{
    {1, "image/png"}, {2, "image/jpeg"}, {3, "image/webp"}, {4, "image/heic"},
    {5, "image/heif"}, {7, "image/gif"}, {8, "image/bmp"}, {9, "image/tiff"},
    {10, "video/videoframe/jpeg2000"}, {11, "video/jpeg2000"},
}};
constexpr std::array<Row, 15> kAudio = {{
    {1, "audio/wav"}, {2, "audio/mp3"}, {3, "audio/aiff"}, {4, "audio/aac"},
    {5, "audio/ogg"}, {6, "audio/flac"}, {7, "audio/mpeg"}, {8, "audio/m4a"},
    {9, "audio/l16"}, {10, "audio/s16le"}, {11, "audio/opus"}, {12, "audio/alaw"},
    {13, "audio/mulaw"}, {14, "video/audio/s16le"}, {15, "audio/webm"},
}};
constexpr std::array<Row, 12> kDocument = {{
    {1, "application/pdf"},
    {2, "text/csv"},
    {3, "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {4, "application/vnd.ms-powerpoint"},
    {5, "application/vnd.oasis.opendocument.presentation"},
    {6, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {7, "application/msword"},
    {8, "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {9, "application/vnd.oasis.opendocument.text"},
    {10, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {11, "application/vnd.ms-excel"},
    {12, "application/vnd.oasis.opendocument.spreadsheet"},
}};
constexpr std::array<Row, 11> kVideo = {{
    {1, "video/mp4"}, {2, "video/mpeg"}, {3, "video/mpg"}, {4, "video/mov"},
    {5, "video/avi"}, {6, "video/x-flv"}, {7, "video/webm"}, {8, "video/wmv"},
    {9, "video/3gpp"}, {10, "video/vnd.zimbral.zimbral"}, {11, "video/jpeg2000"},
}};

// Accepted on input, never produced.
constexpr std::array<Row, 2> kImageAliases = {{{2, "image/jpg"}, {9, "image/tif"}}};
constexpr std::array<Row, 8> kAudioAliases = {{
    {1, "audio/wave"}, {1, "audio/x-wav"}, {3, "audio/x-aiff"}, {4, "audio/x-aac"},
    {6, "audio/x-flac"}, {8, "audio/mp4"}, {8, "audio/x-m4a"}, {9, "audio/pcm"},
}};
constexpr std::array<Row, 4> kVideoAliases = {{
    {4, "video/quicktime"}, {5, "video/x-msvideo"}, {8, "video/x-ms-wmv"}, {9, "video/3gp"},
}};

constexpr int32_t kAudioL16 = 9;

// Parameters cut, white space trimmed, lower case.
std::string BaseMimeType(std::string_view s) {
  if (size_t semi = s.find(';'); semi != std::string_view::npos) s = s.substr(0, semi);
  return strings::ToLower(strings::TrimSpace(s));
}

std::optional<int32_t> Find(std::span<const Row> table, std::string_view mime) {
  for (const Row& row : table) {
    if (row.mime == mime) return row.value;
  }
  return std::nullopt;
}

std::string_view MimeOf(std::span<const Row> table, int32_t value) {
  for (const Row& row : table) {
    if (row.value == value) return row.mime;
  }
  return {};
}

std::optional<int32_t> EnumFromMimeType(std::span<const Row> table, std::span<const Row> aliases,
                                        std::string_view mime_type) {
  const std::string base = BaseMimeType(mime_type);
  if (auto v = Find(table, base)) return v;
  return Find(aliases, base);
}

bool IsKind(std::span<const Row> table, std::span<const Row> aliases, std::string_view prefix,
            std::string_view mime_type) {
  const std::string base = BaseMimeType(mime_type);
  if (base.empty() || IsWildcardMimeType(base)) return false;
  if (EnumFromMimeType(table, aliases, base)) return true;
  return base.starts_with(prefix);
}

// Step 2 of Resolve: the stored string when it is concrete.
std::optional<std::string> ConcreteString(const std::string& stored) {
  std::string_view trimmed = strings::TrimSpace(stored);
  if (trimmed.empty() || IsWildcardMimeType(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

bool NeedsString(const std::string& stored) {
  return stored.empty() || IsWildcardMimeType(stored);
}

}  // namespace

bool IsWildcardMimeType(std::string_view mime_type) {
  const std::string base = BaseMimeType(mime_type);
  return base == "*" || (base.size() >= 2 && base.ends_with("/*"));
}

bool IsImageMimeType(std::string_view mime_type) {
  return IsKind(kImage, kImageAliases, "image/", mime_type);
}
bool IsAudioMimeType(std::string_view mime_type) {
  return IsKind(kAudio, kAudioAliases, "audio/", mime_type);
}
bool IsVideoMimeType(std::string_view mime_type) {
  return IsKind(kVideo, kVideoAliases, "video/", mime_type);
}

std::optional<int32_t> ValueFromImageMimeType(std::string_view mime_type) {
  return Find(kImage, strings::ToLower(strings::TrimSpace(mime_type)));
}
std::optional<int32_t> ValueFromAudioMimeType(std::string_view mime_type) {
  return Find(kAudio, strings::ToLower(strings::TrimSpace(mime_type)));
}
std::optional<int32_t> ValueFromDocumentMimeType(std::string_view mime_type) {
  return Find(kDocument, strings::ToLower(strings::TrimSpace(mime_type)));
}
std::optional<int32_t> ValueFromVideoMimeType(std::string_view mime_type) {
  return Find(kVideo, strings::ToLower(strings::TrimSpace(mime_type)));
}

std::string ResolveImageMimeType(const darev::ImageContent* content) {
  if (content == nullptr) return {};
  if (auto s = ConcreteString(content->mime_type_string())) return *std::move(s);
  return std::string(MimeOf(kImage, content->mime_type()));
}

std::string ResolveAudioMimeType(const darev::AudioContent* content) {
  if (content == nullptr) return {};
  if (auto s = ConcreteString(content->mime_type_string())) return *std::move(s);
  std::string mime(MimeOf(kAudio, content->mime_type()));
  if (content->mime_type() == kAudioL16) {
    if (content->sample_rate() > 0) mime = Sprintf("%s; rate=%d", mime, content->sample_rate());
    if (content->channels() > 0) mime = Sprintf("%s; channels=%d", mime, content->channels());
  }
  return mime;
}

std::string ResolveDocumentMimeType(const darev::DocumentContent* content) {
  if (content == nullptr) return {};
  if (auto s = ConcreteString(content->mime_type_string())) return *std::move(s);
  return std::string(MimeOf(kDocument, content->mime_type()));
}

std::string ResolveVideoMimeType(const darev::VideoContent* content) {
  if (content == nullptr) return {};
  if (auto s = ConcreteString(content->mime_type_string())) return *std::move(s);
  return std::string(MimeOf(kVideo, content->mime_type()));
}

void ApplyImageMimeType(darev::ImageContent* content, std::string_view mime_type) {
  if (content == nullptr || mime_type.empty()) return;
  if (NeedsString(content->mime_type_string())) {
    content->set_mime_type_string(std::string(mime_type));
  }
  if (content->mime_type() != 0) return;
  if (auto v = EnumFromMimeType(kImage, kImageAliases, mime_type)) {
    content->set_mime_type(static_cast<darev::ImageContent::MimeType>(*v));
  }
}

void ApplyAudioMimeType(darev::AudioContent* content, std::string_view mime_type) {
  if (content == nullptr || mime_type.empty()) return;
  if (NeedsString(content->mime_type_string())) {
    content->set_mime_type_string(std::string(mime_type));
  }
  if (content->mime_type() != 0) return;
  if (auto v = EnumFromMimeType(kAudio, kAudioAliases, mime_type)) {
    content->set_mime_type(static_cast<darev::AudioContent::MimeType>(*v));
  }
}

void ApplyDocumentMimeType(darev::DocumentContent* content, std::string_view mime_type) {
  if (content == nullptr || mime_type.empty()) return;
  if (NeedsString(content->mime_type_string())) {
    content->set_mime_type_string(std::string(mime_type));
  }
  if (content->mime_type() != 0) return;
  if (auto v = Find(kDocument, BaseMimeType(mime_type))) {
    content->set_mime_type(static_cast<darev::DocumentContent::MimeType>(*v));
  }
}

void ApplyVideoMimeType(darev::VideoContent* content, std::string_view mime_type) {
  if (content == nullptr || mime_type.empty()) return;
  if (NeedsString(content->mime_type_string())) {
    content->set_mime_type_string(std::string(mime_type));
  }
  if (content->mime_type() != 0) return;
  if (auto v = EnumFromMimeType(kVideo, kVideoAliases, mime_type)) {
    content->set_mime_type(static_cast<darev::VideoContent::MimeType>(*v));
  }
}

}  // namespace hov::mime_types
