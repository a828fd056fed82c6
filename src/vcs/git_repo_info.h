// A git repository's identity (remotes, submodule) and the small questions asked of it, answered
// by running the `git` executable in the repository root.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"
#include "fs/path.h"

namespace hov::vcs {

struct GitRepoInfo {
  // URL of the remote "origin", or of the first remote when there is no "origin".
  std::string GitOriginUrl;
  // URL of the remote "upstream"; empty when there is none.
  std::string GitUpstreamUrl;
  // URL and path (relative to the superproject's root) of the submodule that holds the
  // repository; both empty outside a submodule.
  std::string submodule_url;
  std::string submodule_path;
  // The repository root every command runs in.
  fs::Path path;

  // The commit HEAD resolves to.
  Result<std::string> GetHeadHash() const;
  // The checked-out branch's short name; a short commit hash when HEAD is detached.
  Result<std::string> GetBranchName() const;
};
using GitRepoInfoPtr = std::shared_ptr<const GitRepoInfo>;

// Reads the record of the repository rooted at path. Fails only when path has no local form;
// a remote or submodule that cannot be read is reported (once per process) and left empty.
Result<GitRepoInfoPtr> GetGitRepoInfo(const fs::Path& path);

// Runs git with args in path's local directory, environment unchanged; standard output. A
// non-zero exit is an error carrying git's standard error.
Result<std::string> RunGitCommandBytes(
    const fs::Path& path, const std::vector<std::string>& args);
// The same output with surrounding white space removed.
Result<std::string> RunGitCommand(
    const fs::Path& path, const std::vector<std::string>& args);

// "origin"'s URL, else the first listed remote's; "no remotes configured" without remotes.
Result<std::string> GetGitOriginUrlShell(const fs::Path& path);
// The branch name, or the short hash of a detached HEAD.
Result<std::string> GetGitBranchNameShell(const fs::Path& path);

// url without the credentials a user may have written into a remote's URL: the whole user
// information of an http(s) URL, the password of any other URL ("ssh://git:pw@h/r" gives
// "ssh://git@h/r") and of the scp-like form ("u:pw@h:r" gives "u@h:r"). Anything else, the user
// of "git@host:path" included, is returned unchanged.
std::string StripGitURLCredentials(std::string_view url);

// An https:// form of a git remote URL (https, scp-like "git@host:path", ssh:// and git://),
// without credentials (see StripGitURLCredentials); "http://" and other forms fail with
// "unsupported Git URL format: %s" naming the stripped URL.
Result<std::string> ConvertGitURLToHTTPS(std::string_view url);

}  // namespace hov::vcs
