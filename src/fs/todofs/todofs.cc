#include "fs/todofs/todofs.h"

#include "fs/local/local.h"

namespace hov::fs::todofs {

namespace {

// Made when the program is loaded, before start-up applies any file-system settings, so that it
// never carries the development decorators; never destroyed, as code may use it until exit.
const FileSystemPtr* const g_fs = new FileSystemPtr(local::NewFS());

}  // namespace

const FileSystemPtr& FS() { return *g_fs; }

}  // namespace hov::fs::todofs
