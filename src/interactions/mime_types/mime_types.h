// The one place where free-text MIME types and the MIME type enums of the four media contents
// of the interactions schema (image, audio, document, video) are converted. Every function is
// pure except the Apply functions, which fill the message they are given; none fails: a type
// that no table lists gives nullopt, false or the empty string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace darev {
class AudioContent;
class DocumentContent;
class ImageContent;
class VideoContent;
}  // namespace darev

namespace hov::mime_types {

// True for "*" and for any type ending in "/*", after cutting parameters, trimming and
// lower-casing ("Image/*; q=1" is a wildcard, "" is not).
bool IsWildcardMimeType(std::string_view mime_type);

// True for a concrete type of the kind: listed in the kind's table or aliases, or under the
// kind's top-level type. The same string may be of two kinds ("video/jpeg2000" is an image and
// a video type); callers check image, audio, video in that order.
bool IsImageMimeType(std::string_view mime_type);
bool IsAudioMimeType(std::string_view mime_type);
bool IsVideoMimeType(std::string_view mime_type);

// The enum value of a MIME type from the kind's canonical table alone (no aliases). The type is
// trimmed and lower-cased but parameters are not cut.
std::optional<int32_t> ValueFromImageMimeType(std::string_view mime_type);
std::optional<int32_t> ValueFromAudioMimeType(std::string_view mime_type);
std::optional<int32_t> ValueFromDocumentMimeType(std::string_view mime_type);
std::optional<int32_t> ValueFromVideoMimeType(std::string_view mime_type);

// The MIME type to use for a content: its concrete `mime_type_string` (trimmed, case and
// parameters kept), else the canonical string of its enum value, else "". Audio L16 gets its
// sample rate and channel count as parameters. A null content gives "".
std::string ResolveImageMimeType(const darev::ImageContent* content);
std::string ResolveAudioMimeType(const darev::AudioContent* content);
std::string ResolveDocumentMimeType(const darev::DocumentContent* content);
std::string ResolveVideoMimeType(const darev::VideoContent* content);

// Fills a freshly built content with a MIME type: the string when the content has no concrete
// one, and the enum (from the passed type, aliases included) when the enum is still unset.
// Does nothing for a null content or an empty type.
void ApplyImageMimeType(darev::ImageContent* content, std::string_view mime_type);
void ApplyAudioMimeType(darev::AudioContent* content, std::string_view mime_type);
void ApplyDocumentMimeType(darev::DocumentContent* content, std::string_view mime_type);
void ApplyVideoMimeType(darev::VideoContent* content, std::string_view mime_type);

}  // namespace hov::mime_types
