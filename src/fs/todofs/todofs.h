// One process-wide local file system for code that has none passed to it.
#pragma once

#include "fs/filesystem.h"

namespace hov::fs::todofs {

// Made when the program is loaded, before any file-system settings are applied.
const FileSystemPtr& FS();

}  // namespace hov::fs::todofs
