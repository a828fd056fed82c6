// A repository flattened into the plain names and URLs that workspace metadata records.
#pragma once

#include <string>

#include "vcs/repository.h"

namespace hov::repo_info {

struct RepoInfo {
  std::string GitOriginUrl;
  std::string computed_repo_name;
  std::string reported_repo_name;
  std::string GitUpstreamUrl;
  std::string ModelName;
  std::string submodule_url;
  std::string submodule_path;
};

// Names and model from the repository's identity; the git fields only for kind Git.
RepoInfo FromRepository(const vcs::Repository& repo);

}  // namespace hov::repo_info
