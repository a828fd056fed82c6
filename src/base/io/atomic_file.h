// Replacing a file's contents atomically: readers see the old contents or the new, never a
// mix, and a crash or a failed write leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::io {

// Writes data to a new temporary file in path's directory, flushes it to disk, gives it `mode`
// and renames it over path (then flushes the directory). On any failure the temporary file is
// removed and path is untouched. Errors name the operation and the file, e.g.
// "open /dir/.name.tmp-123: permission denied".
Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);

}  // namespace hov::io
