#include "fs/local/local.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "absl/base/thread_annotations.h"
#include "fs/strings_internal.h"
#include "absl/synchronization/mutex.h"
#include "base/errors/panic.h"
#include "base/io/io.h"
#include "fs/errors.h"
#include "utils/errorreport/errorreport.h"

namespace hov::fs::local {
namespace {

using errors::Safe;

std::string BaseName(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t s = p.rfind('/');
  return std::string(s == std::string_view::npos ? p : p.substr(s + 1));
}

FileInfo InfoFromStat(std::string name, const struct stat& st) {
  FileInfo fi;
  fi.name = std::move(name);
  fi.size = st.st_size;
  fi.mode = ModeFromStat(st.st_mode);
  fi.mod_time = absl::TimeFromTimespec(st.st_mtim);
  return fi;
}

Result<FileInfo> StatPath(const std::string& abs, bool follow, const char* op) {
  struct stat st;
  int rc = follow ? ::stat(abs.c_str(), &st) : ::lstat(abs.c_str(), &st);
  if (rc != 0) return OsPathError(op, abs, errno);
  return InfoFromStat(BaseName(abs), st);
}

// Descriptors of listed directories held by their entries, so that an entry's information is
// read relative to its directory instead of resolving the directory's whole path once more (on
// a deep tree most of an lstat is that lookup). Bounded, so that callers keeping many listings
// get path lookups beyond the budget rather than run short of descriptors.
constexpr int kMaxHeldDirFds = 128;
std::atomic<int> held_dir_fds{0};

// A descriptor for the open directory `d` taken from the budget, or -1.
int HoldDirFd(DIR* d) {
  if (held_dir_fds.fetch_add(1, std::memory_order_relaxed) < kMaxHeldDirFds) {
    int fd = ::fcntl(::dirfd(d), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) return fd;
  }
  held_dir_fds.fetch_sub(1, std::memory_order_relaxed);
  return -1;
}

class LocalDirInfo : public DirEntryInfoSource {
 public:
  // `fd` (owned; -1 for none) is the listed directory's descriptor from HoldDirFd.
  LocalDirInfo(std::string dir, int fd) : dir_(std::move(dir)), fd_(fd) {}
  LocalDirInfo(const LocalDirInfo&) = delete;
  LocalDirInfo& operator=(const LocalDirInfo&) = delete;
  ~LocalDirInfo() override {
    if (fd_ < 0) return;
    ::close(fd_);
    held_dir_fds.fetch_sub(1, std::memory_order_relaxed);
  }

  Result<FileInfo> Info(std::string_view name) const override {
    if (fd_ < 0) return StatPath(PathOf(name), /*follow=*/false, "lstat");
    const std::string base(name);
    struct stat st;
    if (::fstatat(fd_, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return OsPathError("lstat", PathOf(name), errno);
    }
    return InfoFromStat(base, st);
  }

 private:
  std::string PathOf(std::string_view name) const {
    std::string p = dir_;
    if (p.empty() || p.back() != '/') p.push_back('/');
    p.append(name);
    return p;
  }

  std::string dir_;
  int fd_;
};

class FileReadCloser : public io::ReadCloser {
 public:
  FileReadCloser(int fd, std::string name) : file_(fd, std::move(name)) {}
  Result<size_t> Read(std::span<char> p) override { return file_.Read(p); }
  Error Close() override { return file_.Close(); }

 private:
  io::File file_;
};

Error MkdirAllAbs(const std::string& abs, mode_t perm) {
  struct stat st;
  if (::stat(abs.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    return OsPathError("mkdir", abs, ENOTDIR);
  }
  size_t end = abs.size();
  while (end > 1 && abs[end - 1] == '/') --end;
  size_t slash = abs.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    if (Error err = MkdirAllAbs(abs.substr(0, slash), perm)) return err;
  }
  if (::mkdir(abs.c_str(), perm) != 0) {
    int e = errno;
    if (::lstat(abs.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
    return OsPathError("mkdir", abs, e);
  }
  return nullptr;
}

// Removes everything below and including `name` in the directory `dirfd`, never following
// symbolic links. ENOENT counts as success.
int RemoveAllAt(int dirfd, const char* name) {
  if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return 0;
  const int unlink_err = errno;
  // EPERM and EACCES may still hide a directory whose contents can be removed.
  if (unlink_err != EISDIR && unlink_err != EPERM && unlink_err != EACCES) return unlink_err;
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    // Not a directory (or a link to one): the unlink's own error is the real one.
    if (errno == ENOTDIR || errno == ELOOP) return unlink_err;
    return errno;
  }
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int e = errno;
    ::close(fd);
    return e;
  }
  int first_err = 0;
  while (true) {
    errno = 0;
    struct dirent* ent = ::readdir(d);
    if (ent == nullptr) break;
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    int e = RemoveAllAt(::dirfd(d), ent->d_name);
    if (e != 0 && first_err == 0) first_err = e;
  }
  ::closedir(d);
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
  return first_err != 0 ? first_err : errno;
}

Error WriteWithFlags(const std::string& abs, std::string_view data, FileMode mode, int flags) {
  int fd = ::open(abs.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode & ModePerm));
  if (fd < 0) return errors::WithStack(OsPathError("open", abs, errno));
  Error write_err;
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      write_err = OsPathError("write", abs, errno);
      break;
    }
    off += static_cast<size_t>(n);
  }
  int close_rc = ::close(fd);
  int close_errno = errno;
  if (write_err) return errors::WithStack(write_err);
  if (close_rc != 0 && close_errno != EINTR) {
    return errors::WithStack(OsPathError("close", abs, close_errno));
  }
  return nullptr;
}

// ---- Module state: the per-user directories ----

struct DirState {
  absl::Mutex mu;
  std::optional<Result<Path>> pellix ABSL_GUARDED_BY(mu);
  std::optional<Result<RelativePath>> app_data_rel ABSL_GUARDED_BY(mu);
};

DirState& State() {
  static DirState* const s = new DirState();
  return *s;
}

const char kDefaultPellixRelDir[] = ".pellix";
const char kDefaultAppDataRelDir[] = "hovermantle";

}  // namespace

// ---- FS ----

std::string FS::AbsPath(std::string_view p) const {
  if (p.empty()) PanicNow("path must not be empty");
  if (p == ".") return volume_ + "/";
  std::string out = volume_;
  out.push_back('/');
  out.append(p);
  return out;
}

Result<Path> FS::AppDataDir() const { return local::AppDataDir(); }
Result<Path> FS::PellixDir() const { return local::PellixDir(); }

Error FS::MkdirAll(const Context&, std::string_view path, FileMode mode) const {
  if (Error err = MkdirAllAbs(AbsPath(path), static_cast<mode_t>(mode & ModePerm))) {
    return errors::WithStack(err);
  }
  return nullptr;
}

Result<std::vector<DirEntry>> FS::ReadDir(const Context&, std::string_view path) const {
  std::string abs = AbsPath(path);
  DIR* d = ::opendir(abs.c_str());
  if (d == nullptr) return errors::WithStack(OsPathError("open", abs, errno));
  auto source = std::make_shared<const LocalDirInfo>(abs, HoldDirFd(d));
  std::vector<DirEntry> out;
  Error err;
  while (true) {
    errno = 0;
    struct dirent* ent = ::readdir(d);
    if (ent == nullptr) {
      if (errno != 0) err = OsPathError("readdirent", abs, errno);
      break;
    }
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    FileMode type = 0;
    switch (ent->d_type) {
      case DT_DIR: type = ModeDir; break;
      case DT_LNK: type = ModeSymlink; break;
      case DT_FIFO: type = ModeNamedPipe; break;
      case DT_SOCK: type = ModeSocket; break;
      case DT_BLK: type = ModeDevice; break;
      case DT_CHR: type = ModeDevice | ModeCharDevice; break;
      case DT_REG: break;
      default: {
        Result<FileInfo> fi = source->Info(name);
        if (fi.ok()) type = fi->Type();
        break;
      }
    }
    out.emplace_back(std::string(name), type, source);
  }
  ::closedir(d);
  if (err) return errors::WithStack(err);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.Name() < b.Name(); });
  return out;
}

Result<std::string> FS::ReadFile(const Context&, std::string_view path) const {
  std::string abs = AbsPath(path);
  int fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OsPathError("open", abs, errno);
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size) + 1);
  char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return OsPathError("read", abs, e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<ReadCloserPtr> FS::Open(const Context&, std::string_view path) const {
  std::string abs = AbsPath(path);
  int fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OsPathError("open", abs, errno);
  return ReadCloserPtr(std::make_unique<FileReadCloser>(fd, abs));
}

Error FS::Remove(const Context&, std::string_view path) const {
  std::string abs = AbsPath(path);
  if (::unlink(abs.c_str()) == 0) return nullptr;
  int unlink_err = errno;
  if (::rmdir(abs.c_str()) == 0) return nullptr;
  int rmdir_err = errno;
  // Both failed: report the error that fits what the path is.
  int e = rmdir_err == ENOTDIR ? unlink_err : rmdir_err;
  if (unlink_err != EISDIR && unlink_err != EPERM && rmdir_err == ENOTDIR) e = unlink_err;
  return errors::WithStack(OsPathError("remove", abs, e));
}

Error FS::RemoveAll(const Context&, std::string_view path) const {
  std::string abs = AbsPath(path);
  if (int e = RemoveAllAt(AT_FDCWD, abs.c_str()); e != 0) {
    return errors::WithStack(OsPathError("unlinkat", abs, e));
  }
  return nullptr;
}

Error FS::Rename(const Context&, std::string_view old_path, std::string_view new_path) const {
  std::string o = AbsPath(old_path), n = AbsPath(new_path);
  if (::rename(o.c_str(), n.c_str()) != 0) {
    return errors::WithStack(MakeError<LinkError>("rename", o, n, MakeError<OsErrnoError>(errno)));
  }
  return nullptr;
}

Result<FileInfo> FS::Stat(const Context&, std::string_view path) const {
  Result<FileInfo> r = StatPath(AbsPath(path), /*follow=*/true, "stat");
  if (!r.ok()) return errors::WithStack(r.error());
  return r;
}

Error FS::WriteFile(const Context&, std::string_view path, std::string_view data,
                    FileMode mode) const {
  return WriteWithFlags(AbsPath(path), data, mode, O_WRONLY | O_CREAT | O_TRUNC);
}

Error FS::AppendFile(const Context&, std::string_view path, std::string_view data,
                     FileMode mode) const {
  return WriteWithFlags(AbsPath(path), data, mode, O_WRONLY | O_CREAT | O_APPEND);
}

std::string FS::DisplayPath(std::string_view path) const {
  std::string abs = AbsPath(path);
  if (!volume_.empty()) std::replace(abs.begin(), abs.end(), '/', '\\');
  return abs;
}

Result<std::string> FS::LocalPath(std::string_view path,
                                  std::span<const LocalPathExemption> exemptions) const {
  std::string abs = AbsPath(path);
  if (exemptions.empty() &&
      (abs.find("/Brimsteller/") != std::string::npos ||
       abs.find("/tarnwhip/") != std::string::npos) &&
      GetFSConfig().disable_local_path) {
    return errors::Newf("pretend to not be local");
  }
  return abs;
}

Result<Path> FS::NewPath(std::string_view absolute_path) const {
  return local::LocalPath(absolute_path);
}

Result<Path> FS::NewPathFromURI(std::string_view text) const {
  HOV_ASSIGN_OR_RETURN(ParsedURI u, ParseURI(text));
  if (u.scheme.size() < 2) {
    return errors::Wrapf(ErrUnknownURIScheme, "uri: %q", Safe(std::string(text)));
  }
  u.raw_query.clear();
  u.force_query = false;
  u.fragment.clear();
  u.raw_fragment.clear();
  if (u.scheme == "file") {
    if (!u.host.empty()) return local::LocalPath("//" + u.host + u.path);
    if (u.path.empty()) return errors::Newf("path is empty");
    if (u.path[0] != '/') {
      return errors::Newf("unexpected path component: %s", Safe(u.path));
    }
    if (IsDriveURIPath(u)) return local::LocalPath(std::string_view(u.path).substr(1));
    return local::LocalPath(u.path);
  }
  HOV_ASSIGN_OR_RETURN(std::string unescaped, UnescapeURL(u));
  size_t end = u.scheme.size() + 1;  // "scheme:"
  while (end < unescaped.size() && unescaped[end] == '/') ++end;
  std::string prefix = unescaped.substr(0, end);
  std::string rest = CleanRootedPath(std::string_view(unescaped).substr(end));
  if (rest.empty()) rest = ".";
  return Path::OnFS(NewUnreachableFS(std::move(prefix)), std::move(rest));
}

fs::Uri FS::URIFromPath(std::string_view path) const {
  std::string escaped = EscapeURIPath(AbsPath(path));
  if (internal::StartsWith(escaped, "//")) return fs::Uri("file:" + escaped);
  if (!volume_.empty() && escaped.size() >= 2 && escaped[1] == ':') {
    return fs::Uri("file:///" + escaped);
  }
  // "/C:/x" on the volume-less file system is a file below "/", not the drive C:, so its colon
  // is escaped: "file:///C:/x" would parse back as the drive.
  if (escaped.size() >= 3 && escaped[2] == ':') escaped.replace(2, 1, "%3A");
  return fs::Uri("file://" + escaped);
}

Error FS::RenamePath(const Context& ctx, const Path& old_path, const Path& new_path) const {
  const FS* target = AsFS<FS>(new_path.GetFS());
  if (target == nullptr) return errors::Newf("newPath must be an OS path");
  if (volume_ != target->volume_) {
    return errors::Newf("oldPath and newPath must be on the same volume: %s != %s", volume_,
                        target->volume_);
  }
  return old_path.GetFS()->Rename(ctx, old_path.RawPath(), new_path.RawPath());
}

Result<fs::RelativePath> FS::RelativePath(const Path& base, const Path& target) const {
  const FS* t = AsFS<FS>(target.GetFS());
  if (t == nullptr) return errors::Newf("target must be an OS path");
  if (!Uri(volume_).EqualsIgnoreCase(Uri(t->volume_))) {
    return errors::Newf("base and target must be on the same volume: %s != %s", volume_,
                        t->volume_);
  }
  return fs::RelativePath::FromCleaned(
      ComputeRelativePath(base.RawPath(), target.RawPath(), !volume_.empty()));
}

// ---- Constructors ----

Result<std::shared_ptr<FS>> NewOsFS(std::string_view volume) {
  if (volume.find('\\') != std::string_view::npos || internal::EndsWith(volume, "/")) {
    return errors::Newf("invalid volume name: %s", Safe(std::string(volume)));
  }
  return std::make_shared<FS>(std::string(volume));
}

Result<FileSystemPtr> NewOsFSWithConfig(std::string_view volume, const FSConfig& config) {
  HOV_ASSIGN_OR_RETURN(std::shared_ptr<FS> fs, NewOsFS(volume));
  return WithFSConfig(std::move(fs), config);
}

FileSystemPtr NewFS() {
  Result<FileSystemPtr> fs = NewOsFSWithConfig("", GetFSConfig());
  if (!fs.ok()) PanicNow(fs.error().Message());
  return std::move(fs).value();
}

Result<Path> LocalPath(std::string_view absolute_path) {
  if (absolute_path.empty()) return Path();
  HOV_ASSIGN_OR_RETURN(VolumeAndPath vp, ParseAbsolutePath(absolute_path));
  // The text comes from outside (a model, a URI, a file): a volume the file system refuses is
  // an error for the caller, never an abort.
  HOV_ASSIGN_OR_RETURN(FileSystemPtr fs, NewOsFSWithConfig(vp.volume, GetFSConfig()));
  return Path::OnFS(std::move(fs), std::move(vp.path));
}

Result<Path> HomeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return errorreport::UnredactError(errors::Newf("$HOME is not defined"));
  }
  Result<Path> p = LocalPath(home);
  if (!p.ok()) return errorreport::UnredactError(p.error());
  return p;
}

Result<Path> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') {
    if (xdg[0] != '/') return errors::Newf("path in $XDG_CONFIG_HOME is relative");
    return local::LocalPath(xdg);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return errors::Newf("neither $XDG_CONFIG_HOME nor $HOME are defined");
  }
  return local::LocalPath(std::string(home) + "/.config");
}

Path TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') {
    Result<Path> p = LocalPath(tmp);
    if (p.ok()) return std::move(p).value();
  }
  return local::LocalPath("/tmp").value();
}

Result<Path> HomeRelToAbsPath(const fs::RelativePath& rel) {
  HOV_ASSIGN_OR_RETURN(Path home, HomeDir());
  return home.JoinRel(rel);
}

Result<Path> PellixRelToAbsPath(const fs::RelativePath& rel, const FileSystem& fs) {
  HOV_ASSIGN_OR_RETURN(Path dir, fs.PellixDir());
  return dir.JoinRel(rel);
}

Result<Path> PellixDir() {
  DirState& s = State();
  {
    absl::MutexLock l(&s.mu);
    if (s.pellix.has_value()) {
      if (!s.pellix->ok()) return errors::WithStack(s.pellix->error());
      return s.pellix->value();
    }
  }
  return HomeRelToAbsPath(fs::RelativePath::FromCleaned(kDefaultPellixRelDir));
}

void SetPellixDir(std::string_view dir, const FileSystemPtr& fs) {
  DirState& s = State();
  {
    absl::MutexLock l(&s.mu);
    if (s.pellix.has_value()) PanicNow("Pellix directory should be set only once");
  }
  // An empty text (a flag left unset) counts as not set: the default stays. Stored, it would
  // be the zero Path, on which every later join aborts.
  if (dir.empty()) return;
  FileSystemPtr on = fs ? fs : NewFS();
  Result<Path> value = Error();
  Result<Path> abs = AbsolutePath(dir, on);
  if (abs.ok()) {
    value = std::move(abs);
  } else if (!Is(abs.error(), ErrPathNotAbsolute)) {
    PanicNow(abs.error().Message());
  } else {
    Result<fs::RelativePath> rel = NewRelativePath(dir);
    value = rel.ok() ? HomeRelToAbsPath(*rel) : Result<Path>(rel.error());
  }
  absl::MutexLock l(&s.mu);
  if (s.pellix.has_value()) PanicNow("Pellix directory should be set only once");
  s.pellix.emplace(std::move(value));
}

void SetAppDataRelDir(std::string_view rel_dir) {
  DirState& s = State();
  absl::MutexLock l(&s.mu);
  if (s.app_data_rel.has_value() && (!s.app_data_rel->ok() || !s.app_data_rel->value().IsZero())) {
    PanicNow("App data directory should be set only once");
  }
  Result<fs::RelativePath> rel = NewRelativePath(rel_dir);
  if (rel.ok() && !rel->IsLocal()) {
    // The application-data directory is always below the per-user data directory.
    rel = errors::Newf("must not leave the Pellix directory: %s", Safe(std::string(rel_dir)));
  }
  s.app_data_rel.emplace(std::move(rel));
}

Result<Path> AppDataDir() {
  fs::RelativePath rel = fs::RelativePath::FromCleaned(kDefaultAppDataRelDir);
  {
    DirState& s = State();
    absl::MutexLock l(&s.mu);
    if (s.app_data_rel.has_value()) {
      if (!s.app_data_rel->ok()) return errors::WithStack(s.app_data_rel->error());
      if (!s.app_data_rel->value().IsZero()) rel = s.app_data_rel->value();
    }
  }
  return PellixRelToAbsPath(rel, *NewFS());
}

void ResetDirectories() {
  DirState& s = State();
  absl::MutexLock l(&s.mu);
  s.pellix.reset();
  s.app_data_rel.reset();
}

}  // namespace hov::fs::local
