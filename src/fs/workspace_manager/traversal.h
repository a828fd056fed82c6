// Listing a workspace's files under the ignore rules, the single-path filter that decides
// whether a path is worth indexing, and per-directory totals over indexed files.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/file_info.h"
#include "fs/filesystem.h"
#include "fs/path.h"
#include "fs/uri.h"
#include "gitignore/gitignore.h"
#include "radix/uri_tree.h"

namespace hov::workspace_manager {

HOV_SENTINEL_ERROR(ErrWorkspaceTraversalLimitReached, "workspace file traversal limit reached");

// What the index keeps of a file's information.
class minimalFileInfo {  // NOLINT(readability-identifier-naming): the record's own name
 public:
  minimalFileInfo() = default;
  minimalFileInfo(int64_t size, absl::Time mod_time, bool is_dir)
      : size_(size), modTime_(mod_time), isDir_(is_dir) {}
  // The zero record for an absent information.
  static minimalFileInfo From(const fs::FileInfo* info) {
    return info == nullptr ? minimalFileInfo()
                           : minimalFileInfo(info->size, info->mod_time, info->IsDir());
  }

  int64_t Size() const { return size_; }
  absl::Time ModTime() const { return modTime_; }
  bool IsDir() const { return isDir_; }

 private:
  int64_t size_ = 0;
  absl::Time modTime_;
  bool isDir_ = false;
};

// The value of the workspace file map.
struct WorkspaceFileInfo {
  minimalFileInfo FileInfo;
};

// The value of traversal results.
struct fileDetail {  // NOLINT(readability-identifier-naming)
  int64_t size = 0;
  absl::Time modTime;  // NOLINT(readability-identifier-naming)
  bool isDir = false;  // NOLINT(readability-identifier-naming)
};

// Totals over the indexed files of a directory's subtree.
struct WorkspaceDirInfo {
  int NumFiles = 0;
  int64_t NumBytes = 0;
};

struct ShouldIgnorePathOptions {
  gitignore::GitIgnoreV2Ptr IgnoreRules;  // null: not consulted
  bool IgnoreDirectories = false;         // a directory is rejected
  bool AllowStatFailure = false;          // a path that cannot be stat'ed is still judged
  fs::Path BaseDir;                       // hidden components are judged below it
};

// No error: keep the path. An error: ignore it, and the error says why.
Error ShouldIgnorePath(const Context& ctx, const fs::Path& path,
                       const ShouldIgnorePathOptions& opts);

using VisitFileFunc = std::function<Error(const fs::Path& path, const fs::DirEntry& entry)>;

// Walks the regular files below root, skipping hidden and ignored entries (with their subtrees)
// unless ignore_nothing. Entries are judged as ShouldIgnorePath judges them, through the rules'
// decisions for walks (gitignore::IgnoreForDir). A limit of 1 or more bounds the examined entries
// (the root, directories and skipped entries included); reaching it ends the walk with
// ErrWorkspaceTraversalLimitReached. Entries that vanish during the walk are passed over, and
// when judging, so are those that cannot be stat'ed.
Error visitWorkspaceFilesWithLimit(const Context& ctx, const fs::Path& root,  // NOLINT
                                   const gitignore::GitIgnoreV2Ptr& rules, int limit,
                                   bool ignore_nothing, const VisitFileFunc& visit);

// The files the walk visits, by URI. The tree is complete up to the error, so a walk stopped by
// the limit still returns what it found.
struct WorkspaceFiles {
  radix::UriTree<fileDetail> files;
  Error err;
};
WorkspaceFiles computeWorkspaceFilesWithLimit(const Context& ctx,  // NOLINT
                                              const fs::Path& root,
                                              const gitignore::GitIgnoreV2Ptr& rules, int limit,
                                              bool ignore_nothing);
// No limit, ignore rules applied.
WorkspaceFiles computeWorkspaceFiles(const Context& ctx, const fs::Path& root,  // NOLINT
                                     const gitignore::GitIgnoreV2Ptr& rules);

// The roots not lying at or below another root: local ones first, each group in URI byte order.
std::vector<fs::Path> maximalRoots(std::span<const fs::Uri> roots,  // NOLINT
                                   const fs::FileSystemPtr& fs);

// Calls yield, in post-order below every maximal root, for each directory holding at least one
// indexed file in its subtree, with the subtree's totals; stops when yield returns false.
void computeDirectories(  // NOLINT(readability-identifier-naming)
    std::span<const fs::Uri> roots, const fs::FileSystemPtr& fs,
    const radix::UriTree<WorkspaceFileInfo>& files,
    absl::FunctionRef<bool(const fs::Uri& dir, const WorkspaceDirInfo& info)> yield);

}  // namespace hov::workspace_manager
