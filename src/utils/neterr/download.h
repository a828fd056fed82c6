#pragma once

// A plain download of a URL into a file, and human-readable sizes.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"

namespace hov::utils {

HOV_SENTINEL_ERROR(ErrBadStatusCode, "bad status code");

// GETs url through the program's HTTP client (following redirects, no time or
// size limit but ctx) and streams the body to path, created or truncated with
// mode 0666 before the umask. A status other than 200 gives ErrBadStatusCode
// and leaves path untouched. A copy that fails midway leaves the partial file.
Error DownloadFile(const Context& ctx, std::string_view path, std::string_view url);

// "%d B" below 1024 (negative counts included), else "%.2f KB/MB/GB/TB".
std::string BytesToHumanReadable(int64_t n);

}  // namespace hov::utils
