// Depth-first walks below a Path and copies of files and trees.
//
// Walks and copies discover the tree only through Stat and ReadDir; no stream is opened to walk.
#pragma once

#include <functional>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/file_info.h"
#include "fs/path.h"

namespace hov::fs {

// Called for every path a walk reaches: the path, its directory entry (null when it could not
// be read) and the error met for it. Returns nil to go on, SkipDir to skip the directory (or,
// for a file, the rest of its directory), SkipAll to end the walk without error, or an error
// that ends the walk and comes back from WalkDir.
using WalkDirFunc = std::function<Error(const Path& path, const DirEntry* entry, const Error& err)>;

// Walks the tree below root depth first, entries in the order ReadDir gives them (sorted by name
// on the local file system). Symbolic links are reported, not followed.
Error WalkDir(const Context& ctx, const Path& root, const WalkDirFunc& fn);

// The callback of WalkDirWithDepth: a WalkDirFunc that is also told how many components below
// the root the path lies (0 for the root), so it can keep what it derives for each directory on
// a stack.
using WalkDirDepthFunc = std::function<Error(const Path& path, const DirEntry* entry,
                                             const Error& err, int depth)>;
// WalkDir with the depth of each path.
Error WalkDirWithDepth(const Context& ctx, const Path& root, const WalkDirDepthFunc& fn);

// Copies the file src to dst (parent directories created, mode 0644).
Error CopyFile(const Context& ctx, const Path& src, const Path& dst);
// Copies the tree below src to dst, keeping the files' permission bits.
Error CopyDir(const Context& ctx, const Path& src, const Path& dst);

}  // namespace hov::fs
