// The path of the running program, for starting it again.
#pragma once

#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::exec {

// The absolute path of the running program, read from /proc/self/exe. When the file has been
// replaced or removed since the program started (an update), the kernel appends " (deleted)" to
// the link; that suffix is dropped, so the path names whatever now lives there.
Result<std::string> Executable();

// `link` (a /proc/<pid>/exe target) without the kernel's " (deleted)" suffix.
std::string_view TrimDeletedSuffix(std::string_view link);

}  // namespace hov::exec
