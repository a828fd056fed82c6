#pragma once

// A plain download of a URL into a file, and human-readable sizes.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::utils {

HOV_SENTINEL_ERROR(ErrBadStatusCode, "bad status code");

// GETs url (following redirects, no overall time limit) and writes the body to
// path, created or truncated with mode 0666 before the umask. A status other
// than 200 gives ErrBadStatusCode and leaves path untouched. A copy that fails
// midway leaves the partial file.
Error DownloadFile(std::string_view path, std::string_view url);

// "%d B" below 1024 (negative counts included), else "%.2f KB/MB/GB/TB".
std::string BytesToHumanReadable(int64_t n);

}  // namespace hov::utils
