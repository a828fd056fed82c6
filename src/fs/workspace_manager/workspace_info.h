// Workspace information: a folder the user opened together with the repository that holds it and
// the directory where its customizations live, and the lookups that build and choose them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "fs/path.h"
#include "fs/uri.h"
#include "gitignore/gitignore.h"
#include "vcs/repository.h"
#include "vcs/vcs_cache.h"

namespace hov::workspace_manager {

HOV_SENTINEL_ERROR(ErrNoWorkspaceFound, "no workspace found");

// A plain value, copied freely. The repository record is shared and never changed through it.
struct WorkspaceInfo {
  vcs::RepositoryPtr Repository;  // null when none was resolved
  fs::Path WorkspaceFolder;
  fs::Path customization_root_dir;  // zero: the default rules apply

  bool Valid() const { return HasRepo() && !WorkspaceFolder.IsZero(); }
  fs::Path GetBaseFolder() const;
  std::string_view PrimaryCustomizationDotDir() const { return ".agents"; }
  fs::Path GetCustomizationRootDir() const;
  vcs::Vcs GetVcs() const;
  bool WorkspaceFolderIsGitRoot() const;
  std::string GetCorpusName() const;
  std::shared_ptr<const vcs::RepoInfo> GetRepoInfo() const;
  fs::Path MaybeGitRoot() const;
  std::string GetUsername() const;

 private:
  // A repository without its record counts as none.
  bool HasRepo() const { return Repository != nullptr && Repository->RepoInfo != nullptr; }
};

// The info of repo and folder with the repository's default customization root.
WorkspaceInfo NewWorkspaceInfo(vcs::RepositoryPtr repo, fs::Path folder);

struct WorkspaceInfoEntry {
  fs::Uri URI;
  WorkspaceInfo Info;
};

// An ordered list of workspaces; lists built here hold each URI at most once.
class WorkspaceInfos {
 public:
  WorkspaceInfos() = default;

  // The info of the first entry with this URI text.
  std::pair<WorkspaceInfo, bool> Get(std::string_view uri) const;
  std::vector<fs::Uri> URIs() const;
  // Replaces the first entry with this URI in place, or appends one.
  void Set(const fs::Uri& uri, WorkspaceInfo info);
  // Removes every entry with this URI.
  void Delete(std::string_view uri);

  const std::vector<WorkspaceInfoEntry>& Entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<WorkspaceInfoEntry> entries_;
};

// A file system that already knows the repository of its folders (found through wrappers).
class KnownRepositoryFS {
 public:
  virtual ~KnownRepositoryFS() = default;
  // The repository of the folder with this URI, and whether it is known.
  virtual std::pair<vcs::RepositoryPtr, bool> KnownRepository(const fs::Uri& uri) const = 0;
};

// Read access to the registered workspaces.
class WorkspaceInfoClient {
 public:
  virtual ~WorkspaceInfoClient() = default;
  virtual gitignore::GitIgnoreV2Ptr GetGitIgnore() const = 0;
  virtual WorkspaceInfos GetWorkspaceInfos() const = 0;
  virtual Result<WorkspaceInfos> GetWorkspaceInfosForURIs(
      const Context& ctx, std::span<const std::string> uris) const = 0;
};

// Resolves every URI (input order; the first parse or resolution error fails the call).
Result<WorkspaceInfos> WorkspaceInfosForURIs(const Context& ctx,
                                             std::span<const std::string> uris,
                                             const fs::FileSystemPtr& fs);
// Same, but a folder whose repository cannot be resolved is logged and described by a record of
// kind Unknown rooted at the folder. Fails only on URI texts that do not parse.
Result<WorkspaceInfos> WorkspaceInfosForURIsBestEffort(const Context& ctx,
                                                       std::span<const std::string> uris,
                                                       const fs::FileSystemPtr& fs);

// A Path from an editor's URI; a scheme no file system serves gives fs::ErrIgnoreURI so callers
// can skip it quietly.
Result<fs::Path> SafePathFromURI(std::string_view uri, const fs::FileSystemPtr& fs);

// The deepest workspace holding file (the earliest among equals); zero when none does.
fs::Path GetBestWorkspacePath(const fs::Path& file, std::span<const fs::Path> workspaces);

struct BestWorkspaceMatch {
  WorkspaceInfo Info;
  fs::Path RepoRoot;  // zero when unknown
};
// The registered workspace that best holds file, with its repository root. With
// prefer_file_git_root a file of a git workspace reports the git root nearest to it (a nested
// repository or submodule) when that is a valid repository root.
Result<BestWorkspaceMatch> GetBestMatchingWorkspaceForFile(
    const Context& ctx, const std::shared_ptr<const WorkspaceInfoClient>& client,
    const fs::FileSystemPtr& fs, bool prefer_file_git_root, const fs::Path& file);

// The process-wide version-control cache of a file system (compared by identity); at most 16
// are kept, the table starting afresh when a 17th is needed.
std::shared_ptr<vcs::VcsCache> GetSharedVcsCache(const fs::FileSystemPtr& fs);
// Invalidates path in the shared cache of its file system, if one exists (never creates one).
void InvalidateSharedVcsCachePath(const fs::Path& path);
// Number of shared caches (tests).
size_t SharedVcsCacheCount();

// Whether dir is the root of a git repository (a ".git" directory or a linked worktree's ".git"
// file), judged without looking at parent directories.
bool IsValidRepoRoot(const Context& ctx, const fs::Path& dir);

}  // namespace hov::workspace_manager
