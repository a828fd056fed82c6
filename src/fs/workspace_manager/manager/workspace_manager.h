// The workspace manager: the registry of a language server's workspace folders,
// the index of the regular files in them, and the notifications of workspaces
// and files coming and going.
//
// It is the file watcher's listener (folder additions and removals, file
// changes) and the read-only workspace source of everyone else
// (WorkspaceInfoClient). Listener calls are always made with no lock held, so
// listeners may read from the manager.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/functional/function_ref.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/file_watcher/file_watcher.h"
#include "fs/path.h"
#include "fs/uri.h"
#include "fs/workspace_manager/traversal.h"
#include "fs/workspace_manager/workspace_info.h"
#include "gitignore/gitignore.h"
#include "radix/uri_tree.h"
#include "vcs/vcs_cache.h"

namespace hov::workspace_manager {

// One process-wide copy per distinct URI text: equal URIs give the same
// pointer.
using InternedUri = std::shared_ptr<const fs::Uri>;
InternedUri InternUri(const fs::Uri& uri);

struct WorkspaceFileFs {
  std::vector<InternedUri> WorkspacePaths;  // the workspaces holding the file after the change
  absl::Time ModTime;
};
using WorkspaceFileTree = radix::UriTree<WorkspaceFileFs>;

struct WorkspaceFile {
  std::vector<InternedUri> WorkspacePaths;
  fs::Path AbsolutePath;
};

struct FastAddWorkspaceEvent {
  workspace_manager::WorkspaceInfo WorkspaceInfo;
};
struct FastRemoveWorkspaceEvent {
  workspace_manager::WorkspaceInfo WorkspaceInfo;
};
struct AddWorkspaceEvent {
  workspace_manager::WorkspaceInfo WorkspaceInfo;
  WorkspaceFileTree WorkspaceFiles;
};
struct RemoveWorkspaceEvent {
  workspace_manager::WorkspaceInfo WorkspaceInfo;
  WorkspaceFileTree WorkspaceFiles;
};
struct CreateFileEvent {
  workspace_manager::WorkspaceInfo WorkspaceInfo;
  workspace_manager::WorkspaceFile WorkspaceFile;
};
struct UpdateFileEvent {
  workspace_manager::WorkspaceInfo WorkspaceInfo;
  workspace_manager::WorkspaceFile WorkspaceFile;
};
struct DeleteFileEvent {
  workspace_manager::WorkspaceInfo WorkspaceInfo;
  workspace_manager::WorkspaceFile WorkspaceFile;
};

class WorkspaceListener {
 public:
  virtual ~WorkspaceListener() = default;
  virtual Error AddWorkspace(const Context& ctx, AddWorkspaceEvent ev) = 0;
  virtual Error CreateFile(const Context& ctx, CreateFileEvent ev) = 0;
  virtual Error DeleteFile(const Context& ctx, DeleteFileEvent ev) = 0;
  virtual Error FastAddWorkspace(const Context& ctx, FastAddWorkspaceEvent ev) = 0;
  virtual Error FastRemoveWorkspace(const Context& ctx, FastRemoveWorkspaceEvent ev) = 0;
  virtual Error RemoveWorkspace(const Context& ctx, RemoveWorkspaceEvent ev) = 0;
  virtual Error UpdateFile(const Context& ctx, UpdateFileEvent ev) = 0;
};
using WorkspaceListenerPtr = std::shared_ptr<WorkspaceListener>;

// Examined entries of one workspace's initial file listing.
inline constexpr int kWorkspaceFileLimit = 20000;
// Batches larger than this are logged (and still handled).
inline constexpr size_t kMaxChangesWithoutWarning = 1000;

class WorkspaceInfoManager final : public WorkspaceInfoClient, public file_watcher::FileListener {
 public:
  WorkspaceInfoManager(fs::FileSystemPtr file_system, bool enable_file_indexing,
                       std::string skip_uri_prefix, bool ignore_nothing);

  // WorkspaceInfoClient.
  gitignore::GitIgnoreV2Ptr GetGitIgnore() const override { return ignore_; }
  WorkspaceInfos GetWorkspaceInfos() const override;
  Result<WorkspaceInfos> GetWorkspaceInfosForURIs(const Context& ctx,
                                                  std::span<const std::string> uris) const override;

  // Listeners added later hear nothing of folders registered before them.
  void AddWorkspaceListener(WorkspaceListenerPtr listener);

  // file_watcher::FileListener.
  Error AddWorkspaceFolder(const Context& ctx, const fs::Uri& workspace) override;
  Error RemoveWorkspaceFolder(const Context& ctx, const fs::Uri& workspace) override;
  Error DidChangeWatchedFiles(const Context& ctx,
                              const file_watcher::DidChangeWatchedFilesParams& params) override;
  Error ManuallyIndicateFileCreatedOrEdited(const Context& ctx, const fs::Path& file) override;

  // Tracks a file the user has open (reason: why, for the logs). Fails only
  // when the file cannot be stat'ed.
  Error StartTrackingPath(const Context& ctx, const fs::Path& file, std::string_view reason);

  // Every tracked file in ascending URI order until visit returns false. The
  // read lock is held throughout: visit must not call into the manager.
  void UnsafeGetWorkspaceFiles(
      absl::FunctionRef<bool(const fs::Uri&, const WorkspaceFileInfo&)> visit) const;
  // Every directory holding tracked files, with subtree totals, in post-order
  // per outermost workspace. Same locking rule.
  void UnsafeGetWorkspaceDirectories(
      absl::FunctionRef<bool(const fs::Uri&, const WorkspaceDirInfo&)> visit) const;

 private:
  // A registered folder: its repository (looked up again when repository
  // configuration changes), its Path and its interned URI.
  struct Registered {
    vcs::RepositoryPtr repo;
    fs::Path folder;
    InternedUri uri;
  };
  using Registry = absl::flat_hash_map<std::string, Registered>;

  Result<vcs::RepositoryPtr> RepositoryForDir(const Context& ctx, const fs::Path& folder);
  bool ShouldSkipUri(std::string_view uri) const;

  // With mu_ held (for writing).
  radix::UriSet TrackPathWithKnownWorkspacesAndCachedFileInfo(const Context& ctx,
                                                              const fs::Path& path,
                                                              const FileDetail& info)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  radix::UriSet UntrackPath(const fs::Uri& uri) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  // With mu_ held (either way).
  std::vector<InternedUri> MatchingTrackedWorkspacesForDeleted(const fs::Path& path) const
      ABSL_SHARED_LOCKS_REQUIRED(mu_);
  std::vector<InternedUri> MatchingTrackedWorkspacesGivenIsDir(const Context& ctx,
                                                               const fs::Path& path,
                                                               bool is_dir) const
      ABSL_SHARED_LOCKS_REQUIRED(mu_);
  struct Matching {
    std::vector<InternedUri> workspaces;
    FileDetail info;
  };
  Result<Matching> MatchingTrackedWorkspaces(const Context& ctx, const fs::Path& path) const
      ABSL_SHARED_LOCKS_REQUIRED(mu_);
  const Registered* registered(const InternedUri& workspace) const ABSL_SHARED_LOCKS_REQUIRED(mu_);
  std::vector<std::string> RegisteredUris() const ABSL_SHARED_LOCKS_REQUIRED(mu_);

  std::vector<WorkspaceListenerPtr> SnapshotListeners() const;
  void SendFileUpdateToListeners(const Context& ctx, const fs::Path& file,
                                 const WorkspaceInfo& info,
                                 const std::vector<InternedUri>& workspaces) const;
  void SendFileCreateToListeners(const Context& ctx, const fs::Path& file,
                                 const WorkspaceInfo& info,
                                 const std::vector<InternedUri>& workspaces) const;
  void SendFileDeleteToListeners(const Context& ctx, const fs::Path& file,
                                 const WorkspaceInfo& info,
                                 const std::vector<InternedUri>& workspaces) const;
  void HandleChange(const Context& ctx, const file_watcher::FileEvent& change);

  const fs::FileSystemPtr file_system_;
  mutable absl::Mutex mu_;
  Registry workspace_to_repository_ ABSL_GUARDED_BY(mu_);
  const gitignore::GitIgnoreV2Ptr ignore_;
  const std::unique_ptr<vcs::VcsCache> vcs_cache_;
  const bool enable_file_indexing_;
  const std::string skip_uri_prefix_;
  std::vector<WorkspaceListenerPtr> workspace_listeners_ ABSL_GUARDED_BY(mu_);
  radix::UriTree<WorkspaceFileInfo> workspace_file_map_ ABSL_GUARDED_BY(mu_);
};

// file_system: where workspace URIs are interpreted. ignore_nothing drops every
// ignore rule (otherwise the default rule set of file_system applies).
std::shared_ptr<WorkspaceInfoManager> NewWorkspaceInfoManager(fs::FileSystemPtr file_system,
                                                              bool enable_file_indexing,
                                                              std::string skip_uri_prefix,
                                                              bool ignore_nothing);

}  // namespace hov::workspace_manager
