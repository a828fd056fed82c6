#include "utils/proto_utils/item_path.h"

#include "base/log/log.h"
#include "fs/uri.h"
#include "utils/errorreport/errorreport.h"

namespace hov::proto_utils::item_path_internal {

Result<fs::Path> NilItemPath() {
  log::Errorf("nil proto object passed to GetAbsolutePath: %+v",
              errors::WithStack(ErrNoAbsolutePath));
  return Error(ErrNoAbsolutePath);
}

Result<fs::Path> AbsolutePathOf(const std::string& uri, const std::string& path,
                                const fs::FileSystemPtr& fs) {
  if (!uri.empty() || !path.empty()) {
    // The conversions dereference the file system; a missing one is a caller's bug, which
    // should fail the call rather than the process.
    if (fs == nullptr) return errors::Newf("nil file system passed to GetAbsolutePath");
    if (!uri.empty()) return fs::PathFromURIStringAndFS(uri, fs);
    return fs::AbsolutePath(path, fs);
  }
  log::Errorf("%+v", errors::WithStack(ErrNoAbsolutePath));
  return Error(ErrNoAbsolutePath);
}

std::string DisplayPathOf(const std::string& uri, const std::string& path) {
  if (uri.empty()) return path;
  Result<std::string> shown = fs::DisplayURI(uri);
  if (shown.ok()) return *std::move(shown);
  errorreport::ReportError(
      errors::Wrapf(shown.error(), "failed to get path from uri %s", errors::Safe(uri)));
  return uri;
}

}  // namespace hov::proto_utils::item_path_internal
