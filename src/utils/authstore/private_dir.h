// Helpers shared by the secrets file and the scope file.
#pragma once

#include <string>

#include "base/errors/errors.h"

namespace hov::authstore::internal {

// Creates dir and its missing parents with mode 0700 (secrets live there).
Error MkdirPrivate(const std::string& dir);

}  // namespace hov::authstore::internal
