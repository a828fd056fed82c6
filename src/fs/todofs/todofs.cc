#include "fs/todofs/todofs.h"

#include "fs/local/local.h"

namespace hov::fs::todofs {

const FileSystemPtr& FS() {
  static const FileSystemPtr* const fs = new FileSystemPtr(local::NewFS());
  return *fs;
}

}  // namespace hov::fs::todofs
