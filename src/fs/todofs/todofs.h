// One process-wide local file system for code that has none passed to it.
#pragma once

#include "fs/filesystem.h"

namespace hov::fs::todofs {

// Made on first use with the settings current then (normally before any are applied).
const FileSystemPtr& FS();

}  // namespace hov::fs::todofs
