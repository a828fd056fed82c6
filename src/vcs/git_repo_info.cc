#include "vcs/git_repo_info.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "base/exec/exec.h"
#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "re2/re2.h"
#include "vcs/vcs_report.h"

namespace hov::vcs {
namespace {

// Which submodule of a superproject holds the repository at root: (url, path relative to the
// superproject's root), both empty when root is not inside a submodule.
Result<std::pair<std::string, std::string>> SubmoduleOf(const fs::Path& root) {
  HOV_ASSIGN_OR_RETURN(std::string super,
                       RunGitCommand(root, {"rev-parse", "--show-superproject-working-tree"}));
  if (super.empty()) return std::pair<std::string, std::string>();
  HOV_ASSIGN_OR_RETURN(std::string local, root.LocalPath());
  // git names the superproject by its real path; compare like with like.
  if (char* real = ::realpath(local.c_str(), nullptr)) {
    local = real;
    std::free(real);
  }
  std::string_view rel(local);
  if (!rel.starts_with(super) || (rel.size() > super.size() && rel[super.size()] != '/')) {
    return Errorf("repository %s is not below its superproject %s", local, super);
  }
  rel.remove_prefix(super.size());
  while (rel.starts_with('/')) rel.remove_prefix(1);

  Result<fs::Path> super_path = fs::AbsolutePath(super, root.GetFS());
  if (!super_path.ok()) return super_path.error();
  // Lines "submodule.<name>.path <path>".
  Result<std::string> paths = RunGitCommand(
      *super_path,
      {"config", "-f", ".gitmodules", "--get-regexp", R"(^submodule\..*\.path$)"});
  if (!paths.ok()) return paths.error();
  for (absl::string_view piece : absl::StrSplit(*paths, '\n', absl::SkipEmpty())) {
    std::string_view line(piece.data(), piece.size());
    size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    std::string_view key = line.substr(0, space);
    std::string_view sub = line.substr(space + 1);
    bool inside = rel == sub || (rel.starts_with(sub) && rel[sub.size()] == '/');
    if (!inside) continue;
    std::string name(key.substr(0, key.size() - std::string_view(".path").size()));
    HOV_ASSIGN_OR_RETURN(
        std::string url,
        RunGitCommand(*super_path, {"config", "-f", ".gitmodules", "--get", name + ".url"}));
    return std::pair<std::string, std::string>(std::move(url), std::string(sub));
  }
  return std::pair<std::string, std::string>();
}

bool IsSchemeChar(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string StripGitURLCredentials(std::string_view url) {
  size_t sep = url.find("://");
  if (sep != std::string_view::npos && sep > 0 &&
      std::all_of(url.begin(), url.begin() + sep, IsSchemeChar)) {
    size_t begin = sep + 3;
    size_t end = url.find_first_of("/?#", begin);
    if (end == std::string_view::npos) end = url.size();
    // The last "@" of the authority ends the user information, as a password may hold an "@".
    size_t at = url.substr(begin, end - begin).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string_view userinfo = url.substr(begin, at);
    std::string scheme = absl::AsciiStrToLower(std::string(url.substr(0, sep)));
    std::string kept;
    // A user name on a web URL is as often a token as a name; for ssh and the rest the user
    // picks the account ("git@") and only a password is secret.
    if (scheme != "http" && scheme != "https") {
      kept = std::string(userinfo.substr(0, userinfo.find(':')));
      if (!kept.empty()) kept += '@';
    }
    std::string out(url.substr(0, begin));
    out += kept;
    out += url.substr(begin + at + 1);
    return out;
  }
  // The scp-like form "user@host:path" names a user only; a "user:password@host:path" keeps the
  // user and loses the password.
  static const LazyRE2 kScpWithPassword = {R"(^([^:@/]+):[^/]*@([^:@/]+:.*)$)"};
  std::string user, rest;
  if (RE2::FullMatch(re2::StringPiece(url.data(), url.size()), *kScpWithPassword, &user, &rest)) {
    return user + "@" + rest;
  }
  return std::string(url);
}

Result<std::string> RunGitCommandBytes(const fs::Path& path,
                                       const std::vector<std::string>& args) {
  HOV_ASSIGN_OR_RETURN(std::string dir, path.LocalPath());
  exec::Cmd cmd = exec::Command("git", args);
  cmd.Dir = std::move(dir);
  return cmd.Output();
}

Result<std::string> RunGitCommand(const fs::Path& path, const std::vector<std::string>& args) {
  HOV_ASSIGN_OR_RETURN(std::string out, RunGitCommandBytes(path, args));
  return std::string(strings::TrimSpace(out));
}

Result<std::string> GetGitOriginUrlShell(const fs::Path& path) {
  Result<std::string> origin = RunGitCommand(path, {"remote", "get-url", "origin"});
  if (origin.ok()) return origin;
  HOV_ASSIGN_OR_RETURN(std::string remotes, RunGitCommand(path, {"remote"}));
  std::string_view first = std::string_view(remotes).substr(0, remotes.find('\n'));
  if (first.empty()) return New("no remotes configured");
  return RunGitCommand(path, {"remote", "get-url", std::string(first)});
}

Result<std::string> GetGitBranchNameShell(const fs::Path& path) {
  Result<std::string> branch = RunGitCommand(path, {"symbolic-ref", "--short", "HEAD"});
  if (branch.ok()) return branch;
  return RunGitCommand(path, {"rev-parse", "--short", "HEAD"});
}

Result<std::string> GitRepoInfo::GetHeadHash() const {
  return RunGitCommand(path, {"rev-parse", "HEAD"});
}

Result<std::string> GitRepoInfo::GetBranchName() const { return GetGitBranchNameShell(path); }

Result<GitRepoInfoPtr> GetGitRepoInfo(const fs::Path& path) {
  HOV_RETURN_IF_ERROR(path.LocalPath().error());
  auto info = std::make_shared<GitRepoInfo>();
  info->path = path;
  // The URLs go into workspace metadata that is stored and uploaded: credentials a user put
  // into a remote's URL are dropped here.
  if (Result<std::string> origin = GetGitOriginUrlShell(path); origin.ok()) {
    info->GitOriginUrl = StripGitURLCredentials(*origin);
  } else {
    ReportErrorOnce(origin.error());
  }
  // A missing "upstream" is the usual case and not worth a report.
  if (Result<std::string> upstream = RunGitCommand(path, {"remote", "get-url", "upstream"});
      upstream.ok()) {
    info->GitUpstreamUrl = StripGitURLCredentials(*upstream);
  }
  if (Result<std::pair<std::string, std::string>> sub = SubmoduleOf(path); sub.ok()) {
    info->submodule_url = StripGitURLCredentials(sub->first);
    info->submodule_path = std::move(sub->second);
  } else {
    ReportErrorOnce(sub.error());
  }
  return GitRepoInfoPtr(std::move(info));
}

Result<std::string> ConvertGitURLToHTTPS(std::string_view raw) {
  static const LazyRE2 kScp = {R"(^git@([^:]+)(?::([0-9]+))?:(.+)$)"};
  static const LazyRE2 kHostPortPath = {R"(^([^:]+)(?::([0-9]+))?/(.*)$)"};
  // The result is probed without credentials and the URL may appear in error texts.
  const std::string stripped = StripGitURLCredentials(raw);
  std::string_view url = stripped;
  if (url.starts_with("https://")) return std::string(url);

  std::string host, port, path;
  const re2::StringPiece input(url.data(), url.size());
  if (RE2::FullMatch(input, *kScp, &host, &port, &path)) {
    // host, port and path taken.
  } else if (url.starts_with("ssh://")) {
    size_t at = url.find('@');
    if (at == std::string_view::npos) return Errorf("invalid SSH URL format: %s", url);
    std::string_view rest = url.substr(at + 1);
    if (!RE2::FullMatch(re2::StringPiece(rest.data(), rest.size()), *kHostPortPath, &host, &port,
                        &path)) {
      return Errorf("invalid SSH URL format: %s", url);
    }
  } else if (url.starts_with("git://")) {
    std::string_view rest = url.substr(url.find("//") + 2);
    if (!RE2::FullMatch(re2::StringPiece(rest.data(), rest.size()), *kHostPortPath, &host, &port,
                        &path)) {
      return Errorf("invalid git URL format: %s", url);
    }
  } else {
    return Errorf("unsupported Git URL format: %s", url);
  }
  if (!port.empty()) return Sprintf("https://%s:%s/%s", host, port, path);
  return Sprintf("https://%s/%s", host, path);
}

}  // namespace hov::vcs
