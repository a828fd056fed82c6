#include "fs/fsutil/rodez.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <unistd.h>

#include "absl/strings/ascii.h"
#include "absl/synchronization/mutex.h"
#include "base/strconv/strconv.h"

namespace hov::fs {
namespace {

constexpr absl::Duration kPinnedRootLifetime = absl::Minutes(30);

constinit Hook<bool> g_pinning_enabled;  // unset: off

// The pinned root and when it must be re-read. The mutex is held across the link read so that
// concurrent callers refresh it once.
struct PinnedCache {
  absl::Mutex mu;
  std::string root ABSL_GUARDED_BY(mu);
  absl::Time expiry ABSL_GUARDED_BY(mu);
};

PinnedCache& Cache() {
  static PinnedCache* const cache = new PinnedCache;  // never destroyed: used until exit
  return *cache;
}

std::string UnpinnedRoot(std::string_view mount_root) {
  return std::string(mount_root) + "/files/head/rodez/";
}

bool ParseSnapshotNumber(std::string_view text) {
  return strconv::ParseUint(text, 10, 64).ok();
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!absl::ascii_isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool ReadLinkTarget(const std::string& link, std::string* target) {
  char buf[4096];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf));
  if (n < 0 || static_cast<size_t>(n) >= sizeof(buf)) return false;
  target->assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

HookRestorer ReplaceRodezPinningEnabled(bool enabled) {
  return g_pinning_enabled.Replace(enabled);
}
bool RodezPinningEnabled() { return g_pinning_enabled.Get(); }

std::string PinnedVelmarRodezRoot(const FileSystem& fs) {
  return rodez_internal::PinnedRoot(kRodezMountRoot, fs, absl::Now());
}

std::string PinVelmarRodezHeadPath(std::string_view path, const FileSystem& fs) {
  const std::string unpinned = UnpinnedRoot(kRodezMountRoot);
  if (!path.starts_with(unpinned)) return std::string(path);
  std::string out = PinnedVelmarRodezRoot(fs);
  out.append(path.substr(unpinned.size()));
  return out;
}

bool IsVelmarRodezRoot(const Path& path) {
  return rodez_internal::IsRodezRoot(kRodezMountRoot, path.DisplayString());
}

namespace rodez_internal {

std::string PinnedRoot(std::string_view mount_root, const FileSystem& fs, absl::Time now) {
  std::string unpinned = UnpinnedRoot(mount_root);
  if (!RodezPinningEnabled() || !IsFS<LocalFS>(&fs)) return unpinned;
  PinnedCache& c = Cache();
  absl::MutexLock lock(&c.mu);
  if (!c.root.empty() && now < c.expiry) return c.root;
  c.root = unpinned;
  c.expiry = now + kPinnedRootLifetime;
  std::string target;
  if (ReadLinkTarget(std::string(mount_root) + "/files/head", &target) &&
      ParseSnapshotNumber(target)) {
    const size_t at = unpinned.find("/head/");
    c.root = unpinned.substr(0, at) + "/" + target + "/" + unpinned.substr(at + 6);
  }
  return c.root;
}

bool IsRodezRoot(std::string_view mount_root, std::string_view display_path) {
  std::string_view p = display_path;
  if (p.ends_with('/')) p.remove_suffix(1);
  const std::string head_view = std::string(mount_root) + "/head/rodez";
  if (p == head_view) return true;
  if (p.starts_with(head_view) && p.size() > head_view.size() && p[head_view.size()] == '/') {
    return true;
  }
  const std::string files = std::string(mount_root) + "/files/";
  if (!p.starts_with(files)) return false;
  std::string_view rest = p.substr(files.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view snapshot = rest.substr(0, slash);
  if (snapshot != "head" && !AllDigits(snapshot)) return false;
  rest.remove_prefix(slash + 1);
  return rest == "rodez" || rest.starts_with("rodez/");
}

void ResetPinnedRootCache() {
  PinnedCache& c = Cache();
  absl::MutexLock lock(&c.mu);
  c.root.clear();
  c.expiry = absl::InfinitePast();
}

}  // namespace rodez_internal
}  // namespace hov::fs
