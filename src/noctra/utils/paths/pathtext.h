// Text-level helpers for paths and file URIs that arrive from clients on any operating system.
//
// They accept "\" as well as "/" as separators, and know volume letters ("C:") and UNC roots
// ("//server"). They work on text only and never touch the disk.
#pragma once

#include <string>
#include <string_view>

#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "fs/path.h"

namespace hov::noctra::utils {

// Whether text is absolute: "/x", "//srv/share", "C:/x" or exactly "C:". "C:x" is not.
bool IsAbsPath(std::string_view text);
// The last element; "." for empty text, "C:/" for a bare volume root, "/" for only slashes.
std::string PathBase(std::string_view text);
// Everything but the last element; volume and UNC roots never lose their root.
std::string PathDir(std::string_view text);
// A "file://" URI as a path (UNC for a host, volume letters kept); other text with "\" made "/".
// A URI that does not parse is handled as plain text, without percent-decoding.
std::string URIToPath(std::string_view text);
// A path as a "file://" URI, without percent-encoding; URIs are returned unchanged.
std::string PathToURI(std::string_view text);
// A Path from a URI of fs, or from an absolute path (relative text fails).
Result<fs::Path> PathFromURIOrAbs(std::string_view text, const fs::FileSystemPtr& fs);

}  // namespace hov::noctra::utils
