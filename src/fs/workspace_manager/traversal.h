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
class MinimalFileInfo {
 public:
  MinimalFileInfo() = default;
  MinimalFileInfo(int64_t size, absl::Time mod_time, bool is_dir)
      : size_(size), mod_time_(mod_time), is_dir_(is_dir) {}
  // The zero record for an absent information.
  static MinimalFileInfo From(const fs::FileInfo* info) {
    return info == nullptr ? MinimalFileInfo()
                           : MinimalFileInfo(info->size, info->mod_time, info->IsDir());
  }

  int64_t Size() const { return size_; }
  absl::Time ModTime() const { return mod_time_; }
  bool IsDir() const { return is_dir_; }

 private:
  int64_t size_ = 0;
  absl::Time mod_time_;
  bool is_dir_ = false;
};

// The value of the workspace file map.
struct WorkspaceFileInfo {
  MinimalFileInfo FileInfo;
};

// The value of traversal results.
struct FileDetail {
  int64_t size = 0;
  absl::Time mod_time;
  bool is_dir = false;
};

// Totals over the indexed files of a directory's subtree.
struct WorkspaceDirInfo {
  int num_files = 0;
  int64_t NumBytes = 0;
};

struct ShouldIgnorePathOptions {
  gitignore::GitIgnoreV2Ptr ignore_rules;  // null: not consulted
  bool ignore_directories = false;         // a directory is rejected
  bool allow_stat_failure = false;          // a path that cannot be stat'ed is still judged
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
Error VisitWorkspaceFilesWithLimit(const Context& ctx, const fs::Path& root,
                                   const gitignore::GitIgnoreV2Ptr& rules, int limit,
                                   bool ignore_nothing, const VisitFileFunc& visit);

// The files the walk visits, by URI. The tree is complete up to the error, so a walk stopped by
// the limit still returns what it found.
struct WorkspaceFiles {
  radix::UriTree<FileDetail> files;
  Error err;
};
WorkspaceFiles ComputeWorkspaceFilesWithLimit(const Context& ctx,
                                              const fs::Path& root,
                                              const gitignore::GitIgnoreV2Ptr& rules, int limit,
                                              bool ignore_nothing);
// No limit, ignore rules applied.
WorkspaceFiles ComputeWorkspaceFiles(const Context& ctx, const fs::Path& root,
                                     const gitignore::GitIgnoreV2Ptr& rules);

// The roots not lying at or below another root: local ones first, each group in URI byte order.
std::vector<fs::Path> MaximalRoots(std::span<const fs::Uri> roots,
                                   const fs::FileSystemPtr& fs);

// Calls yield, in post-order below every maximal root, for each directory holding at least one
// indexed file in its subtree, with the subtree's totals; stops when yield returns false.
void ComputeDirectories(
    std::span<const fs::Uri> roots, const fs::FileSystemPtr& fs,
    const radix::UriTree<WorkspaceFileInfo>& files,
    absl::FunctionRef<bool(const fs::Uri& dir, const WorkspaceDirInfo& info)> yield);

}  // namespace hov::workspace_manager
