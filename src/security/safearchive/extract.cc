#include "security/safearchive/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/strfmt/strfmt.h"
#include "security/safearchive/links.h"

namespace hov::safearchive {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string_view Trimmed(std::string_view name) {
  if (!name.empty() && name.back() == '/') name.remove_suffix(1);
  return name;
}

enum class Kind { kDir, kFile, kLink, kOther };

Kind KindOf(const zip::File& f) {
  const zip::FileMode mode = f.Mode();
  if (mode & zip::kModeDir) return Kind::kDir;
  if (mode & zip::kModeSymlink) return Kind::kLink;
  constexpr zip::FileMode kOtherTypes = zip::kModeDevice | zip::kModeNamedPipe |
                                        zip::kModeSocket | zip::kModeCharDevice |
                                        zip::kModeIrregular;
  return (mode & kOtherTypes) ? Kind::kOther : Kind::kFile;
}

std::optional<std::string> ReadTarget(const zip::File& f) {
  if (f.uncompressed_size64 > kMaxLinkTarget) return std::nullopt;
  auto data = f.ReadAll();  // held to the declared size, so to kMaxLinkTarget
  if (!data.ok()) return std::nullopt;
  return *std::move(data);
}

// What lies at `path` below the destination, without following a link there.
std::optional<struct stat> StatAt(int dir, const std::string& path) {
  struct stat st;
  if (::fstatat(dir, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

class Extractor {
 public:
  Extractor(const Context& ctx, const Reader& reader, std::string dest)
      : ctx_(ctx), reader_(reader), dest_(std::move(dest)) {}

  Error Run() {
    const SecurityMode mode = reader_.GetSecurityMode();
    if ((mode & ModeSanitizeNames) == 0 || (mode & ModeBlockLinkedPaths) == 0) {
      return New("safearchive: extraction needs a mode that cleans names and blocks linked paths");
    }
    fold_ = (mode & ModeFoldCaseForLinks) != 0;
    root_ = Fd(::open(dest_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root_.get() < 0) return NewPathError("open", dest_, Errno(errno));
    for (const zip::File& f : reader_.Files()) {
      if (KindOf(f) != Kind::kLink) continue;
      std::optional<std::string> target = ReadTarget(f);
      if (!target) return Errorf("safearchive: cannot read the target of link %q", f.Name);
      link_targets_[Key(Trimmed(f.Name))] = *std::move(target);
    }
    for (const zip::File& f : reader_.Files()) HOV_RETURN_IF_ERROR(Check(f));
    for (const zip::File& f : reader_.Files()) {
      HOV_RETURN_IF_ERROR(ctx_.Err());
      HOV_RETURN_IF_ERROR(Write(f));
    }
    return Error();
  }

 private:
  std::string Key(std::string_view path) const {
    return fold_ ? FoldCase(path) : std::string(path);
  }

  // A link the archive will create at path, else one already on disk there.
  std::optional<std::string> LookupLink(std::string_view path) const {
    auto it = link_targets_.find(Key(path));
    if (it != link_targets_.end()) return it->second;
    std::string p(path);
    std::optional<struct stat> st = StatAt(root_.get(), p);
    if (!st || !S_ISLNK(st->st_mode)) return std::nullopt;
    std::string target(kMaxLinkTarget + 1, '\0');
    ssize_t n = ::readlinkat(root_.get(), p.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) > kMaxLinkTarget) return std::string("/");  // distrusted
    target.resize(static_cast<size_t>(n));
    return target;
  }

  // Refuses an entry that the destination as it stands would send elsewhere.
  Error Check(const zip::File& f) {
    const std::string_view name = Trimmed(f.Name);
    const std::vector<std::string_view> comps = Components(name);
    if (comps.empty() || name != SanitizePath(name)) {
      return Errorf("safearchive: entry %q has no clean name", f.Name);
    }
    std::string prefix;
    for (size_t i = 0; i < comps.size(); ++i) {
      if (i > 0) prefix.push_back('/');
      prefix.append(comps[i]);
      std::optional<struct stat> st = StatAt(root_.get(), prefix);
      if (!st) break;  // nothing there yet, nor below
      const bool last = i + 1 == comps.size();
      if (!last && S_ISLNK(st->st_mode)) {
        return Errorf("safearchive: entry %q runs through the symbolic link %q already in %s",
                      f.Name, prefix, dest_);
      }
      if (!last && !S_ISDIR(st->st_mode)) {
        return Errorf("safearchive: entry %q runs through %q, which is not a directory", f.Name,
                      prefix);
      }
      if (last && KindOf(f) == Kind::kDir && !S_ISDIR(st->st_mode)) {
        return Errorf("safearchive: directory %q would replace a file or link", f.Name);
      }
      if (last && KindOf(f) != Kind::kDir && S_ISDIR(st->st_mode)) {
        return Errorf("safearchive: entry %q would replace a directory", f.Name);
      }
    }
    if (KindOf(f) == Kind::kLink) {
      const std::string& target = link_targets_.at(Key(name));
      auto lookup = [this](std::string_view p) { return LookupLink(p); };
      if (!LinkStaysInside(name, target, lookup, &link_work_)) {
        return Errorf("safearchive: link %q -> %q leaves %s", f.Name, target, dest_);
      }
    }
    return Error();
  }

  // Opens (creating as needed) the directory that holds the entry, one component at a time,
  // never following a link.
  Result<Fd> OpenParent(const std::vector<std::string_view>& comps) {
    Fd dir(::dup(root_.get()));
    if (dir.get() < 0) return Error(NewPathError("dup", dest_, Errno(errno)));
    for (size_t i = 0; i + 1 < comps.size(); ++i) {
      const std::string comp(comps[i]);
      int fd = ::openat(dir.get(), comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(dir.get(), comp.c_str(), 0755) != 0 && errno != EEXIST) {
          return Error(NewPathError("mkdir", comp, Errno(errno)));
        }
        fd = ::openat(dir.get(), comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) return Error(NewPathError("open", comp, Errno(errno)));
      dir = Fd(fd);
    }
    return dir;
  }

  std::string TempName(std::string_view last) {
    static std::atomic<uint64_t> counter{0};
    return Sprintf(".%s.tmp-%d-%d", std::string(last), ::getpid(), counter++);
  }

  Error Write(const zip::File& f) {
    const Kind kind = KindOf(f);
    if (kind == Kind::kOther) return Error();
    const std::string_view name = Trimmed(f.Name);
    const std::vector<std::string_view> comps = Components(name);
    HOV_ASSIGN_OR_RETURN(Fd dir, OpenParent(comps));
    const std::string last(comps.back());
    zip::FileMode perm = f.Mode() & zip::kModePerm;
    if (kind == Kind::kDir) {
      if (::mkdirat(dir.get(), last.c_str(), (perm | 0700) & 0777) != 0 && errno != EEXIST) {
        return NewPathError("mkdir", std::string(name), Errno(errno));
      }
      std::optional<struct stat> st = StatAt(dir.get(), last);
      if (!st || !S_ISDIR(st->st_mode)) {
        return NewPathError("mkdir", std::string(name), Errno(EEXIST));
      }
      return Error();
    }
    const std::string tmp = TempName(last);
    if (kind == Kind::kLink) {
      const std::string& target = link_targets_.at(Key(name));
      if (::symlinkat(target.c_str(), dir.get(), tmp.c_str()) != 0) {
        return NewPathError("symlink", std::string(name), Errno(errno));
      }
    } else if (Error e = WriteFile(f, dir.get(), tmp, perm == 0 ? 0644 : perm)) {
      ::unlinkat(dir.get(), tmp.c_str(), 0);
      return e;
    }
    if (::renameat(dir.get(), tmp.c_str(), dir.get(), last.c_str()) != 0) {
      const int e = errno;
      ::unlinkat(dir.get(), tmp.c_str(), 0);
      return NewPathError("rename", std::string(name), Errno(e));
    }
    return Error();
  }

  Error WriteFile(const zip::File& f, int dir, const std::string& tmp, zip::FileMode perm) {
    Fd out(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return NewPathError("open", f.Name, Errno(errno));
    HOV_ASSIGN_OR_RETURN(auto in, f.Open());
    char buf[64 * 1024];
    for (;;) {
      HOV_RETURN_IF_ERROR(ctx_.Err());
      auto n = in->Read(buf);
      if (!n.ok()) {
        if (Is(n.error(), ErrEOF)) break;
        return n.error();
      }
      for (size_t done = 0; done < *n;) {
        ssize_t w = ::write(out.get(), buf + done, *n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return NewPathError("write", f.Name, Errno(errno));
        done += static_cast<size_t>(w);
      }
    }
    if (::fchmod(out.get(), perm & 0777) != 0) return NewPathError("chmod", f.Name, Errno(errno));
    return Error();
  }

  const Context& ctx_;
  const Reader& reader_;
  const std::string dest_;
  Fd root_;
  bool fold_ = false;
  absl::flat_hash_map<std::string, std::string> link_targets_;
  int64_t link_work_ = kLinkCheckWork;
};

}  // namespace

Error Extract(const Context& ctx, const Reader& reader, const std::string& dest_dir) {
  return Extractor(ctx, reader, dest_dir).Run();
}

}  // namespace hov::safearchive
