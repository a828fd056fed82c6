#include "vcs/wyrp_state.h"

#include <utility>

#include "absl/strings/ascii.h"
#include "devtools/wyrp/proto/wyrp_workspace_state.pb.h"
#include "re2/re2.h"

namespace hov::vcs {

Result<std::shared_ptr<const devtools_wyrp::WyrpRepoState>> GetWyrpRepoState(
    const Context& ctx, const fs::Path& root) {
  Result<std::string> data = root.Join(kWyrpWorkspaceStateFile).ReadFile(ctx);
  if (!data.ok()) return errors::WithStack(data.error());
  devtools_wyrp::WyrpWorkspaceState state;
  if (!state.ParseFromString(*data)) {
    return errors::Wrapf(New("invalid wire encoding"), "unmarshaling wyrp workspace state");
  }
  const std::string* best = nullptr;
  for (const auto& [key, repo] : state.repos()) {
    if (key.empty()) continue;
    if (best == nullptr || key.size() < best->size() ||
        (key.size() == best->size() && key < *best)) {
      best = &key;
    }
  }
  if (best == nullptr) {
    return Errorf("no repo found in wyrp workspace state for path %s", root.UriString());
  }
  auto repo = std::make_shared<devtools_wyrp::WyrpRepoState>();
  repo->Swap(&(*state.mutable_repos())[*best]);
  return std::shared_ptr<const devtools_wyrp::WyrpRepoState>(std::move(repo));
}

std::string GetWyrpRepoBaseCommit(const devtools_wyrp::WyrpRepoState* state) {
  if (state == nullptr) return "";
  for (const devtools_wyrp::WyrpCommit& c : state->commits()) {
    if (c.is_root() && !c.commit_hash().empty()) return c.commit_hash();
  }
  if (state->commits_size() > 0 && !state->commits(0).commit_hash().empty()) {
    return state->commits(0).commit_hash();
  }
  return state->nearest_published_commit();
}

Result<std::string> GetVtwsWorkspaceID(const Context& ctx, const fs::Path& root) {
  Result<std::string> id = root.Join(".vtws/workspace_id").ReadFile(ctx);
  if (id.ok()) return std::string(absl::StripAsciiWhitespace(*id));

  static const LazyRE2 kWyrpCloud = {
      R"(/velmar/wyrp/cloud/([^/\s]+)/([^/\s]+)(?:/([^/\s]+)(?:/(.*))?)?/?$)"};
  static const LazyRE2 kSrcCloud = {R"(/velmar/src/cloud/([^/]+)/([^/]+)(?:/|$))"};
  std::string display = root.DisplayString();
  const RE2& re = display.find("/velmar/wyrp/cloud/") != std::string::npos ? *kWyrpCloud
                                                                           : *kSrcCloud;
  std::string user, workspace;
  if (RE2::PartialMatch(display, re, &user, &workspace)) return user + "/" + workspace;
  return errors::WithStack(id.error());
}

Result<VtwsRepoInfoPtr> GetVtwsRepoInfo(const Context& ctx, Vcs kind, const fs::Path& root) {
  HOV_RETURN_IF_ERROR(GetVtwsWorkspaceID(ctx, root));
  auto info = std::make_shared<VtwsRepoInfo>();
  if (kind == Vcs::Wyrp) {
    Result<std::shared_ptr<const devtools_wyrp::WyrpRepoState>> state =
        GetWyrpRepoState(ctx, root);
    if (!state.ok()) return errors::WithStack(state.error());
    info->branch_name = (*state)->target_branch();
  }
  info->root_folder = root;
  return VtwsRepoInfoPtr(std::move(info));
}

}  // namespace hov::vcs
