// Copying one file to a new file, never over an existing one.
#pragma once

#include <string>

#include "base/errors/errors.h"

namespace hov::noctra::utils {

// Copies source to destination, which must not exist yet; it is created with mode 0600. On a
// failed copy the partial destination is removed. Errors: "open source: ...",
// "create destination: ..." (also for an existing destination, which is left as it was),
// "copy data: ..." and "copy data (and failed to remove partial file <dst>: <err>): ...".
Error CopyFile(const std::string& source, const std::string& destination);

}  // namespace hov::noctra::utils
