#include "vcs/vcs.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "fs/local/local.h"
#include "fs/uri.h"

namespace hov::vcs {
namespace {

// Detection never looks further up than this many directories (the start included).
constexpr int kMaxLevels = 20;
constexpr std::string_view kWyrpPrefix = "/velmar/wyrp/";

bool Exists(const Context& ctx, const fs::Path& dir, std::string_view name) {
  return dir.Join(name).Stat(ctx).ok();
}

bool DevVfs() {
  const char* v = std::getenv("TREVOXA_DEV_VFS");
  return v != nullptr && std::string_view(v) == "1";
}

// The cloud-workspace root of a path below "/velmar/wyrp/cloud/<user>/<workspace>", when that
// workspace directory holds ".vtws".
std::optional<fs::Path> WyrpRoot(const Context& ctx, const fs::Path& path) {
  std::string display = path.DisplayString();
  if (!std::string_view(display).starts_with(kWyrpPrefix)) return std::nullopt;
  // The first six "/"-separated pieces (the leading empty one included).
  size_t end = 0;
  int slashes = 0;
  for (; end < display.size(); ++end) {
    if (display[end] == '/' && ++slashes == 6) break;
  }
  if (slashes < 5) return std::nullopt;
  Result<fs::Path> root = fs::AbsolutePath(std::string_view(display).substr(0, end), path.GetFS());
  if (!root.ok() || !Exists(ctx, *root, ".vtws")) return std::nullopt;
  return *std::move(root);
}

}  // namespace

std::string String(Vcs v) {
  switch (v) {
    case Vcs::Unknown: return "Unknown";
    case Vcs::Git: return "Git";
    case Vcs::Vexo: return "Vexo";
    case Vcs::Korin: return "Korin";
    case Vcs::JJ_Korin: return "JJ_Korin";
    case Vcs::JJ_Git: return "JJ_Git";
    case Vcs::Wyrp: return "Wyrp";
    case Vcs::Repo: return "Repo";
  }
  return "Unknown";
}

void FormatValue(strfmt::State& s, Vcs v, char verb) {
  std::string text = String(v);
  strfmt::MakeArg<std::string>(text).vtable->format(s, &text, static_cast<unsigned char>(verb));
}

VcsAndRoot GetVcsAndRepoRootFromPath(const Context& ctx, const fs::Path& path) {
  if (path.IsZero() || path.GetFS() == nullptr) return {};
  if (std::optional<fs::Path> wyrp = WyrpRoot(ctx, path)) return {Vcs::Wyrp, *std::move(wyrp)};
  if (!fs::IsFS<fs::local::FS>(path.GetFS()) || DevVfs()) return {};

  std::optional<VcsAndRoot> candidate;
  fs::Path dir = path;
  for (int level = 0; level < kMaxLevels; ++level) {
    if (Exists(ctx, dir, ".vtws")) {
      if (Exists(ctx, dir, ".hg")) return {Vcs::Vexo, dir};
      if (Exists(ctx, dir, ".jj")) return {Vcs::JJ_Korin, dir};
      if (Exists(ctx, dir, ".vtws/p4_client_name")) return {Vcs::Korin, dir};
      return {Vcs::Unknown, dir};
    }
    if (Exists(ctx, dir, ".hg")) return candidate ? *candidate : VcsAndRoot{Vcs::Unknown, dir};
    Result<fs::FileInfo> git = dir.Join(".git").Stat(ctx);
    if (Exists(ctx, dir, ".jj")) {
      if (!git.ok()) return candidate ? *candidate : VcsAndRoot{Vcs::Unknown, dir};
      candidate = VcsAndRoot{Vcs::JJ_Git, dir};
    }
    if (!candidate && git.ok()) {
      // A linked worktree's ".git" is a file; a ".git" directory counts only with its HEAD.
      if (!git->IsDir() || Exists(ctx, dir, ".git/HEAD")) candidate = VcsAndRoot{Vcs::Git, dir};
    }
    if (Exists(ctx, dir, ".repo")) return {Vcs::Repo, dir};
    fs::Path parent = dir.Dir();
    if (parent.UriString() == dir.UriString()) break;
    dir = std::move(parent);
  }
  return candidate ? *std::move(candidate) : VcsAndRoot{};
}

}  // namespace hov::vcs
