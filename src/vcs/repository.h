// The repository record that version-control lookups hand out. Records are immutable once built
// and shared by reference between every holder.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "fs/path.h"
#include "vcs/vcs.h"

namespace hov::vcs {

// What is known about a repository's identity.
struct RepoInfo {
  vcs::Vcs Vcs = vcs::Vcs::Unknown;
  fs::Path RootFolder;  // may be zero
  std::string ComputedRepoName;
  std::string ReportedRepoName;
  std::string ModelName;
};

struct Repository {
  std::shared_ptr<const vcs::RepoInfo> RepoInfo;

  vcs::Vcs GetVcs() const { return RepoInfo ? RepoInfo->Vcs : vcs::Vcs::Unknown; }
  fs::Path GetRootDir() const { return RepoInfo ? RepoInfo->RootFolder : fs::Path(); }
};
using RepositoryPtr = std::shared_ptr<const Repository>;

// A repository record of the given kind and root with empty names.
RepositoryPtr NewBareRepository(vcs::Vcs kind, fs::Path root);

// Names of the repository configuration file, in lookup order. A change of a file with one of
// these names invalidates cached repository information.
inline constexpr std::array<std::string_view, 4> kTrevoxaYamlNames = {
    ".trevoxa.yaml", ".trevoxa.yml", "trevoxa.yaml", "trevoxa.yml"};

}  // namespace hov::vcs
