#include "vcs/repository.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "base/exec/exec.h"
#include "base/log/log.h"
#include "base/strfmt/strfmt.h"
#include "base/utf8/utf8.h"
#include "utils/errorreport/errorreport.h"
#include "vcs/vcs_report.h"

namespace hov::vcs {
namespace {

Error NoGitRecord(const Repository& repo) {
  return errors::Wrapf(err_invalid_state, "no git repo info for repo: %s",
                       repo.GetRootDir().DisplayString());
}

// Runs git in the repository root (environment unchanged, not bound to a context: these
// commands are short and run to completion) and requires text output.
Result<std::string> GitText(const Repository& repo, std::vector<std::string> args) {
  HOV_ASSIGN_OR_RETURN(std::string dir, repo.GetRootDir().LocalPath());
  exec::Cmd cmd = exec::Command("git", std::move(args));
  cmd.Dir = std::move(dir);
  HOV_ASSIGN_OR_RETURN(std::string out, cmd.Output());
  if (!utf8::Valid(out)) return New("bytes are not valid utf8");
  return out;
}

}  // namespace

void ReportErrorOnce(const Error& err) {
  static absl::once_flag once;
  errorreport::ReportErrorOnce(once, err);
}

RepositoryPtr NewBareRepository(vcs::Vcs kind, fs::Path root) {
  auto info = std::make_shared<vcs::RepoInfo>();
  info->Vcs = kind;
  info->root_folder = std::move(root);
  auto repo = std::make_shared<Repository>();
  repo->RepoInfo = std::move(info);
  return repo;
}

Result<GitRepoInfoPtr> Repository::GetGitRepoInfo() const {
  if (GetVcs() != Vcs::Git) return Error(err_unsupported);
  if (git_repo_info == nullptr) return NoGitRecord(*this);
  return git_repo_info;
}

Result<std::string> Repository::GetBranchName() const {
  switch (GetVcs()) {
    case Vcs::Git:
      if (git_repo_info == nullptr) return NoGitRecord(*this);
      return git_repo_info->GetBranchName();
    case Vcs::Wyrp:
      if (vtws_repo_info == nullptr) {
        return errors::Wrapf(err_invalid_state, "vtwsRepoInfo is nil for VCS: %s",
                             String(GetVcs()));
      }
      return vtws_repo_info->branch_name;
    default:
      return Error(err_unsupported);
  }
}

Result<std::string> Repository::GetMergeBaseWithDefaultBranchShell(std::string_view ref) const {
  if (GetVcs() != Vcs::Git) return Error(err_unsupported);
  // "--end-of-options" keeps a reference that begins with "-" from being read as an option.
  for (const char* candidate : {"origin/main", "origin/master"}) {
    Result<std::string> base =
        GitText(*this, {"merge-base", "--end-of-options", std::string(ref), candidate});
    if (base.ok()) {
      absl::string_view t = absl::StripAsciiWhitespace(*base);
      return std::string(t.data(), t.size());
    }
  }
  return New("could not identify default branch");
}

Result<std::string> Repository::GetPatchStringShellWithOptions(const Context& ctx,
                                                               std::string_view from,
                                                               std::string_view to,
                                                               const PatchOptions& options) const {
  if (GetVcs() != Vcs::Git) return Error(err_unsupported);
  // Revisions only: "--end-of-options" guards against references that look like options, and
  // the closing "--" against ones that name a file.
  std::vector<std::string> args = {"diff", "--end-of-options", std::string(from)};
  if (!to.empty()) args.emplace_back(to);
  args.emplace_back("--");
  Result<std::string> diff = GitText(*this, std::move(args));
  if (!diff.ok()) return errors::WithStack(diff.error());
  if (!options.include_untracked_files) return diff;
  HOV_ASSIGN_OR_RETURN(std::string untracked, GetUntrackedFilesPatch(ctx, options));
  if (untracked.empty()) return diff;
  if (diff->empty()) return untracked;
  return *diff + "\n" + untracked;
}

Result<std::string> Repository::GetUntrackedFilesPatch(const Context& ctx,
                                                       const PatchOptions& options) const {
  if (GetVcs() != Vcs::Git) return Error(err_unsupported);
  // NUL-separated names: the line form quotes names with unusual bytes, which then match no
  // file and would silently drop those files from the patch.
  HOV_ASSIGN_OR_RETURN(std::string listing,
                       GitText(*this, {"ls-files", "-z", "--others", "--exclude-standard"}));
  HOV_ASSIGN_OR_RETURN(std::string root, GetRootDir().LocalPath());
  std::string out;
  for (absl::string_view piece : absl::StrSplit(listing, '\0', absl::SkipEmpty())) {
    std::string_view rel(piece.data(), piece.size());
    // Regular files only: a symbolic link would put its target's content (possibly a file far
    // outside the repository) into the patch.
    struct stat st;
    std::string local = root + "/" + std::string(rel);
    if (::lstat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_size > options.max_untracked_file_size) continue;
    Result<std::string> patch = CreatePatchForOneUntrackedFile(ctx, rel);
    if (!patch.ok()) {
      log::ErrorContextf(ctx, "failed to create patch for untracked file %s: %v", rel,
                         patch.error());
      continue;
    }
    out += *patch;
  }
  return out;
}

Result<std::string> Repository::CreatePatchForOneUntrackedFile(const Context& ctx,
                                                               std::string_view rel_path) const {
  if (GetVcs() != Vcs::Git) return Error(err_unsupported);
  HOV_ASSIGN_OR_RETURN(std::string content, GetRootDir().Join(rel_path).ReadFile(ctx));
  if (!utf8::Valid(content)) return New("bytes are not valid utf8");
  std::string out = Sprintf("diff --git a/%s b/%s\nnew file mode 100644\n--- /dev/null\n+++ b/%s\n",
                            rel_path, rel_path, rel_path);
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t nl = content.find('\n', start);
    if (nl == std::string::npos) {
      // A last piece that is empty is the trailing line break, not a line.
      if (start < content.size()) lines.push_back(std::string_view(content).substr(start));
      break;
    }
    lines.emplace_back(content.data() + start, nl - start);
    start = nl + 1;
  }
  if (lines.empty()) return out;
  out += Sprintf("@@ -0,0 +1,%d @@\n", lines.size());
  out.reserve(out.size() + content.size() + 2 * lines.size());
  for (std::string_view line : lines) {
    out += '+';
    out += line;
    out += '\n';
  }
  return out;
}

Result<bool> Repository::IsRepoPubliclyAccessible(const Context& ctx,
                                                  const HeadClient* client) const {
  if (GetVcs() != Vcs::Git) return Error(err_unsupported);
  if (git_repo_info == nullptr) return NoGitRecord(*this);
  Result<std::string> url = ConvertGitURLToHTTPS(git_repo_info->GitOriginUrl);
  if (!url.ok()) return errors::Wrapf(url.error(), "failed to convert Git URL to HTTPS");
  std::string target = *std::move(url);
  if (target.ends_with(".git")) target.resize(target.size() - 4);
  if (client == nullptr) client = DefaultHeadClient().get();
  Result<int> status = client->Head(ctx, target);
  if (!status.ok()) {
    if (Is(status.error(), ErrInvalidRequestURL)) {
      return errors::Wrapf(status.error(), "failed to create HTTP request");
    }
    return errors::Wrapf(status.error(), "failed to send HTTP request");
  }
  return *status >= 200 && *status <= 299;
}

}  // namespace hov::vcs
