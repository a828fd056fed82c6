// What a file's bytes are: its MIME type from the content (and, where the content says nothing,
// from the name), whether it is binary, and whether an image or an MP4/MOV/WebM recording is a
// complete file of the type it claims before it is shown to a model.
//
// Detection never fails: unknown content is "application/octet-stream". Validation returns an
// error describing what is missing or wrong, and no error when the bytes are acceptable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::media {

// The MIME type of `data`, named `path` (which may be empty). Content decides first; an
// unrecognised content is refined by the path's extension, except that an extension that maps to
// a text type leaves it "application/octet-stream". Aliases of TIFF and WAV are normalised to
// "image/tiff" and "audio/wav". Sniffed text types keep their parameters
// ("text/plain; charset=utf-8").
std::string DetectMimeType(std::string_view path, std::string_view data);

// True for PDF, for bytes with a zero byte and for bytes that are not valid UTF-8.
bool ShouldTreatAsBinary(std::string_view data, std::string_view mime_type);

// Checks that `data` is a complete file of `mime_type` (images, MP4/MOV and relatives, WebM);
// other types are accepted as they are.
Error ValidateBinaryMedia(std::string_view mime_type, std::string_view data);

// ---- The pieces behind the functions above, exposed for their callers' finer needs ----

// The MIME type of an Ogg file by its path's extension: "video/ogg", "audio/ogg" or
// "application/ogg".
std::string TriageOggMimeType(std::string_view path);

// The extension of `path`: from its last "." to the end, or empty when a "/" follows that dot
// or there is no dot.
std::string_view PathExtension(std::string_view path);

// The checks ValidateBinaryMedia dispatches to.
Error ValidateImageMedia(std::string_view mime_type,
                         std::string_view data);
Error ValidateISOBMFFContainer(std::string_view data);
Error ValidateWebMContainer(std::string_view data);

// Offset of the first occurrence of the claimed image type's signature (GIF, PNG, JPEG) in
// `data`; -1 when absent or when the type has no signature here.
int64_t FindLeadingImageMagicOffset(
    std::string_view mime_type, std::string_view data);

}  // namespace hov::media
