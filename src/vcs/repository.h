// The repository record that version-control lookups hand out, and what it can tell about its
// repository. Records are immutable once built and shared by reference between every holder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"
#include "vcs/git_repo_info.h"
#include "vcs/head_client.h"
#include "vcs/vcs.h"
#include "vcs/wyrp_state.h"

namespace hov::vcs {

// What is known about a repository's identity.
struct RepoInfo {
  vcs::Vcs Vcs = vcs::Vcs::Unknown;
  fs::Path root_folder;  // may be zero
  std::string computed_repo_name;
  std::string reported_repo_name;
  std::string ModelName;
};

struct PatchOptions {
  bool include_untracked_files = false;
  // Untracked files larger than this many bytes are left out of the patch.
  int64_t max_untracked_file_size = 0;
};

struct Repository {
  std::shared_ptr<const vcs::RepoInfo> RepoInfo;
  // Present for the kinds Git and JJ_Git.
  GitRepoInfoPtr git_repo_info;
  // Present for cloud workspaces (Wyrp).
  VtwsRepoInfoPtr vtws_repo_info;

  vcs::Vcs GetVcs() const { return RepoInfo ? RepoInfo->Vcs : vcs::Vcs::Unknown; }
  fs::Path GetRootDir() const { return RepoInfo ? RepoInfo->root_folder : fs::Path(); }

  // The git record; errUnsupported for every kind but Git (JJ_Git included).
  Result<GitRepoInfoPtr> GetGitRepoInfo() const;

  // The current branch: Git from its record, Wyrp from the workspace state; errUnsupported for
  // other kinds.
  Result<std::string> GetBranchName() const;

  // Git only: the merge base of ref with "origin/main", else with "origin/master"; "could not
  // identify default branch" when neither works.
  Result<std::string> GetMergeBaseWithDefaultBranchShell(std::string_view ref) const;

  // Git only: «git diff <from> [<to>]», followed (after a "\n" when the diff is not empty) by a
  // new-file patch of every untracked, non-ignored text file of at most the option's size.
  Result<std::string> GetPatchStringShellWithOptions(const Context& ctx, std::string_view from,
                                                     std::string_view to,
                                                     const PatchOptions& options) const;
  Result<std::string> GetUntrackedFilesPatch(
      const Context& ctx, const PatchOptions& options) const;
  Result<std::string> CreatePatchForOneUntrackedFile(
      const Context& ctx, std::string_view rel_path) const;

  // Git only: whether the origin's https address answers a HEAD request with 2xx (redirects are
  // not followed). client null means the process-wide one.
  Result<bool> IsRepoPubliclyAccessible(const Context& ctx,
                                        const HeadClient* client = nullptr) const;
};
using RepositoryPtr = std::shared_ptr<const Repository>;

// A repository record of the given kind and root with empty names.
RepositoryPtr NewBareRepository(vcs::Vcs kind, fs::Path root);

// Names of the repository configuration file, in lookup order. A change of a file with one of
// these names invalidates cached repository information.
inline constexpr std::array<std::string_view, 4> kTrevoxaYamlNames = {
    ".trevoxa.yaml", ".trevoxa.yml", "trevoxa.yaml", "trevoxa.yml"};

}  // namespace hov::vcs
