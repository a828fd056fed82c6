// Stat, read or search many paths in one call where the file system offers it.
//
// Each operation says whether it was served: `supported` false (and no error) means the file
// system cannot do it in one call (no capability, paths on different file-system objects, or the
// capability declined with ErrNotImplemented) and the caller must do the work itself; no partial
// work was done then. An error always comes with supported true.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/file_info.h"
#include "fs/path.h"

namespace hov::fs {

template <class T>
struct Batched {
  bool supported = false;
  std::vector<T> results;  // one per input path, in input order, when supported
};

Result<Batched<StatResult>> StatMulti(const Context& ctx, std::span<const Path> paths);
Result<Batched<ReadFileResult>> ReadFiles(const Context& ctx, std::span<const Path> paths);
// Searches below every root; the found paths are Paths on each root's file system.
Result<Batched<FindFilesDirResult>> FindFiles(const Context& ctx, std::span<const Path> roots,
                                              std::string_view pattern, int limit);

// FindFiles below one directory: its paths, or its own error.
struct PathFindFilesResult {
  bool supported = false;
  std::vector<Path> paths;
};
Result<PathFindFilesResult> FindFilesBelow(const Context& ctx, const Path& dir,
                                           std::string_view pattern, int limit);

}  // namespace hov::fs
