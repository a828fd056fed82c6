#include "fs/fsutil/fsutil.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "absl/synchronization/mutex.h"
#include "base/errors/panic.h"

namespace hov::fs {
namespace {

// The configuration relative directory: unset (empty), a value, or the error of an invalid text.
struct ConfigRelDir {
  absl::Mutex mu;
  RelativePath rel ABSL_GUARDED_BY(mu);
  Error err ABSL_GUARDED_BY(mu);
};

ConfigRelDir& ConfigState() {
  static ConfigRelDir* const state = new ConfigRelDir;  // never destroyed: used until exit
  return *state;
}

constexpr int kMaxGitRootLevels = 20;

}  // namespace

void SetConfigRelDir(std::string_view rel_dir) {
  ConfigRelDir& s = ConfigState();
  absl::MutexLock lock(&s.mu);
  // An empty relative directory stored earlier counts as none, as it does when read.
  if (s.err || !s.rel.IsZero()) PanicNow("Config directory should be set only once");
  Result<RelativePath> rel = NewRelativePath(rel_dir);
  if (rel.ok()) {
    s.rel = *std::move(rel);
  } else {
    s.err = rel.error();
  }
}

void ResetDirectories() {
  ConfigRelDir& s = ConfigState();
  absl::MutexLock lock(&s.mu);
  s.rel = RelativePath();
  s.err = Error();
}

Result<Path> ConfigDir(const FileSystem& fs) {
  RelativePath rel;
  {
    ConfigRelDir& s = ConfigState();
    absl::MutexLock lock(&s.mu);
    if (s.err) return errors::WithStack(s.err);
    rel = s.rel;
  }
  if (rel.IsZero()) rel = RelativePath::FromCleaned("config");
  HOV_ASSIGN_OR_RETURN(Path pellix, fs.PellixDir());
  return pellix.JoinRel(rel);
}

Result<Path> UserConfigPath(const FileSystem& fs) {
  HOV_ASSIGN_OR_RETURN(Path dir, ConfigDir(fs));
  return dir.Join("config.json");
}

Path FindGitRoot(const Context& ctx, const Path& start) {
  const char* dev_vfs = std::getenv("TREVOXA_DEV_VFS");
  if (dev_vfs != nullptr && std::string_view(dev_vfs) == "1") return start;
  std::optional<Path> candidate;
  Path dir = start;
  for (int level = 0; level < kMaxGitRootLevels; ++level) {
    if (dir.Join(".git").Stat(ctx).ok()) return dir;
    if (dir.Join(".gitignore").Stat(ctx).ok()) candidate = dir;
    Path parent = dir.Dir();
    if (parent.UriString() == dir.UriString()) break;
    dir = std::move(parent);
  }
  return candidate ? *std::move(candidate) : start;
}

Error MaybeMakeFile(const Context& ctx, const Path& path) {
  Result<FileInfo> info = path.Stat(ctx);
  if (info.ok()) return Error();
  if (!Is(info.error(), ErrNotExist)) return errors::WithStack(info.error());
  if (Error err = path.Dir().MkdirAll(ctx, 0755)) return errors::WithStack(err);
  if (Error err = path.WriteFile(ctx, "", 0644)) return errors::WithStack(err);
  return Error();
}

Result<Path> GetImpliedBaseDirectory(const Path& path, const RelativePath& rel) {
  if (rel.String() == ".") return path;
  const std::string& text = path.RawPath();
  const std::string& tail = rel.String();
  if (text.size() >= tail.size() && std::string_view(text).ends_with(tail)) {
    std::string_view rest = std::string_view(text).substr(0, text.size() - tail.size());
    if (rest.empty()) return path.Root();
    if (rest.back() == '/') {
      rest.remove_suffix(1);
      return path.Root().Join(rest);
    }
  }
  return errors::Newf("relative path %s not found in path %s", errors::Safe(tail),
                      errors::Safe(text));
}

}  // namespace hov::fs
