#include "base/log/filesink.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "absl/time/clock.h"
#include "absl/strings/ascii.h"
#include "base/build/build.h"
#include "base/log/log.h"
#include "base/log/log_flags.h"
#include "base/log/log_internal.h"
#include "base/strfmt/strfmt.h"
#include "base/task/task.h"
#include "base/velmar/velmar.h"

namespace hov::log {

using logsink::Severity;

namespace {

constexpr size_t kBufferSize = 262144;

Error OsError(std::string_view op, std::string_view path, int err) {
  return hov::Errorf("%s %s: %s", op, path, std::strerror(err));
}

std::string ShortHostName() {
  char buf[256] = {0};
  if (gethostname(buf, sizeof(buf) - 1) != 0 || buf[0] == '\0') return "unknownhost";
  std::string h(buf);
  size_t dot = h.find('.');
  if (dot != std::string::npos) h.resize(dot);
  return h;
}

std::string UserName() {
  struct passwd pw;
  struct passwd* result = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
      result->pw_name == nullptr || result->pw_name[0] == '\0') {
    return "unknownuser";
  }
  std::string u(result->pw_name);
  for (char& c : u) {
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return u;
}

Error WriteAll(int fd, std::string_view p) {
  while (!p.empty()) {
    ssize_t n = ::write(fd, p.data(), p.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return hov::Errorf("write: %s", std::strerror(errno));
    }
    p.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

struct Dirs {
  absl::Mutex mu;
  bool computed ABSL_GUARDED_BY(mu) = false;
  std::vector<std::string> dirs ABSL_GUARDED_BY(mu);
};
Dirs& LogDirState() {
  static Dirs* d = new Dirs();
  return *d;
}

Result<std::string> CreateInDir(const std::string& dir, const std::string& name,
                                const std::string& link, int* fd_out) {
  std::string path = dir + "/" + name;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return OsError("open", path, errno);
  // Links are a convenience; failing to make them never fails the log file.
  std::string link_path = dir + "/" + link;
  ::unlink(link_path.c_str());
  (void)!::symlink(name.c_str(), link_path.c_str());
  std::string link_dir = Flags().log_link.Get();
  if (!link_dir.empty()) {
    std::string other = link_dir + "/" + link;
    ::unlink(other.c_str());
    (void)!::symlink(path.c_str(), other.c_str());
  }
  *fd_out = fd;
  return path;
}

}  // namespace

const FileNaming& ProcessFileNaming() {
  static const FileNaming* n = [] {
    auto* f = new FileNaming();
    const char* arg0 = program_invocation_name;
    std::string_view p = arg0 != nullptr ? arg0 : "";
    size_t slash = p.rfind('/');
    f->program = std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
    f->host = ShortHostName();
    f->user = UserName();
    f->pid = static_cast<int>(getpid());
    return f;
  }();
  return *n;
}

std::string LogFileName(const FileNaming& n, std::string_view tag, absl::Time t) {
  absl::CivilSecond c = absl::ToCivilSecond(t, absl::LocalTimeZone());
  return Sprintf("%s.%s.%s.log.%s.%04d%02d%02d-%02d%02d%02d.%d", n.program, n.host, n.user, tag,
                 static_cast<int64_t>(c.year()), c.month(), c.day(), c.hour(), c.minute(),
                 c.second(), n.pid);
}

const std::vector<std::string>& LogDirs() {
  Dirs& d = LogDirState();
  absl::MutexLock lock(&d.mu);
  if (!d.computed) {
    d.computed = true;
    d.dirs.clear();
    auto env = [](const char* name) -> std::string {
      const char* v = std::getenv(name);
      return v != nullptr ? v : "";
    };
    for (std::string dir : {Flags().log_dir.Get(), env("TEST_TMPDIR"), env("TMPDIR"),
                            env("TMP"), std::string("/export/hda3/tmp"), std::string("/tmp")}) {
      if (dir.empty()) continue;
      if (dir.front() != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) == nullptr) continue;
        dir = std::string(cwd) + "/" + dir;
      }
      d.dirs.push_back(std::move(dir));
    }
  }
  return d.dirs;
}

void ResetLogDirsForTesting() {
  Dirs& d = LogDirState();
  absl::MutexLock lock(&d.mu);
  d.computed = false;
}

Result<CreatedFile> Create(std::string_view tag, absl::Time t, std::string_view dir) {
  if (!velmar::InitDone()) return New("log: Create called before velmar.Init");
  const FileNaming& n = ProcessFileNaming();
  const std::string name = LogFileName(n, tag, t);
  const std::string link = n.program + "." + std::string(tag);
  CreatedFile out;
  if (!dir.empty()) {
    Result<std::string> path = CreateInDir(std::string(dir), name, link, &out.fd);
    if (!path.ok()) return hov::Errorf("log: cannot create log: %v", path.error());
    out.path = *std::move(path);
    return out;
  }
  const std::vector<std::string>& dirs = LogDirs();
  if (dirs.empty()) return New("log: no log dirs");
  Error last;
  for (const std::string& d : dirs) {
    Result<std::string> path = CreateInDir(d, name, link, &out.fd);
    if (path.ok()) {
      out.path = *std::move(path);
      return out;
    }
    last = path.error();
  }
  return hov::Errorf("log: cannot create log: %v", last);
}

// The writer of one severity: a 256 KiB buffer over the current file, rotated by size.
class SyncBuffer {
 public:
  SyncBuffer(FileSink* sink, Severity sev) : sink_(sink), sev_(sev) {}
  ~SyncBuffer() {
    if (fd_ >= 0) {
      (void)Flush();
      ::close(fd_);
    }
  }

  Error Flush() {
    if (buf_.empty() || fd_ < 0) return Error();
    Error err = WriteAll(fd_, buf_);
    buf_.clear();
    return err;
  }

  // A duplicate of the current descriptor, so a sync outside the sink's lock never touches a
  // descriptor that a concurrent rotation closed (and the system may have reused).
  int DupFd() const { return fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1; }

  const std::vector<std::string>& filenames() const { return names_; }

  std::pair<int, Error> Write(std::string_view p) {
    const uint64_t limit = Env().max_size_bytes;
    if (fd_ < 0 || nbytes_ + p.size() >= limit) {
      absl::Time now = log::Now();
      // File names have one-second resolution: never rotate twice within one clock second.
      bool same_second = fd_ >= 0 && now - made_at_ < absl::Seconds(1) &&
                         absl::ToUnixSeconds(now) == absl::ToUnixSeconds(made_at_);
      if (!same_second) {
        if (Error err = RotateFile(now)) return {0, err};
      }
    }
    if (buf_.size() + p.size() > kBufferSize) {
      if (Error err = Flush()) return {0, err};
    }
    if (p.size() >= kBufferSize) {
      if (Error err = WriteAll(fd_, p)) return {0, err};
    } else {
      buf_.append(p);
    }
    nbytes_ += p.size();
    return {static_cast<int>(p.size()), Error()};
  }

  // Starts the next file. When the new file cannot be created the current one stays in use:
  // closing it first would lose every later record of this severity.
  Error RotateFile(absl::Time now) {
    Result<CreatedFile> next = Create(logsink::String(sev_), now);
    if (!next.ok()) return next.error();
    made_at_ = now;
    std::string previous = "<none>";
    if (fd_ >= 0) {
      previous = names_.back();
      (void)Flush();
      (void)WriteAll(fd_, Sprintf("Next log: %s\nCONTINUED IN NEXT FILE\n", next->path));
      ::close(fd_);
    }
    fd_ = next->fd;
    names_.push_back(next->path);
    nbytes_ = 0;
    if (buf_.capacity() < kBufferSize) buf_.reserve(kBufferSize);

    absl::CivilSecond c = absl::ToCivilSecond(now, absl::LocalTimeZone());
    std::string header;
    header += Sprintf("Log file created at: %04d/%02d/%02d %02d:%02d:%02d\n",
                      static_cast<int64_t>(c.year()), c.month(), c.day(), c.hour(), c.minute(),
                      c.second());
    header += Sprintf("Running on machine: %s\n", ProcessFileNaming().host);
    header += Sprintf("Binary: Built on %s (%d)\n", build::TimePST(), build::TimeSeconds());
    header += Sprintf("Binary: Built at %s\n", build::Stamped().build_location);
    header += Sprintf("Binary: Built with %s %s for %s/%s\n", build::Compiler(),
                      build::ToolchainVersion(), build::kOS, build::kArch);
    header += Sprintf("Previous log: %s\n", previous);
    header += "Log line format: [IWEF]mmdd hh:mm:ss.uuuuuu threadid file:line] msg\n";
    (void)WriteAll(fd_, header);
    nbytes_ += header.size();
    return Error();
  }

 private:
  FileSink* const sink_;
  const Severity sev_;
  std::string buf_;
  int fd_ = -1;
  std::vector<std::string> names_;
  uint64_t nbytes_ = 0;
  absl::Time made_at_;
};

FileSink::FileSink() = default;
FileSink::~FileSink() = default;

bool FileSink::Enabled(const logsink::Meta&) {
  if (!velmar::InitDone() || Flags().disable_log_to_disk.Get()) return false;
  return !logsink::StderrFlags().logtostderr.load(std::memory_order_relaxed);
}

std::pair<int, Error> FileSink::Emit(const logsink::Meta& meta, std::string_view line) {
  int sev = static_cast<int>(meta.Severity);
  if (sev < 0) sev = 0;
  if (sev >= logsink::kNumSeverities) sev = logsink::kNumSeverities - 1;
  Error first;
  {
    absl::MutexLock lock(&mu_);
    if (file_[sev] == nullptr) {
      const absl::Time now = log::Now();
      for (int s = 0; s <= sev; ++s) {
        if (file_[s] != nullptr) continue;
        auto sb = std::make_unique<SyncBuffer>(this, static_cast<Severity>(s));
        if (Error err = sb->RotateFile(now)) return {0, err};
        file_[s] = std::move(sb);
        has_files_.store(true, std::memory_order_release);
      }
      StartFlushDaemon();
    }
    for (int s = sev; s >= 0; --s) {
      auto [n, err] = file_[s]->Write(line);
      (void)n;
      if (err && !first) first = err;
    }
  }
  if (sev > Flags().logbuflevel.Get()) RequestFlush(static_cast<Severity>(sev));
  return {static_cast<int>(line.size()), first};
}

void FileSink::RequestFlush(Severity sev) {
  absl::MutexLock lock(&flush_mu_);
  if (flush_pending_) return;  // one pending request is enough; never wait here
  flush_pending_ = true;
  flush_sev_ = sev;
}

Error FileSink::Flush() { return FlushFrom(Severity::kInfo); }

Error FileSink::FlushFrom(Severity threshold) {
  Error first;
  std::vector<int> to_sync;
  {
    absl::MutexLock lock(&mu_);
    for (int s = logsink::kNumSeverities - 1; s >= static_cast<int>(threshold); --s) {
      if (file_[s] == nullptr) continue;
      if (Error err = file_[s]->Flush(); err && !first) first = err;
      int fd = file_[s]->DupFd();
      if (fd >= 0) to_sync.push_back(fd);
    }
  }
  for (int fd : to_sync) {
    if (::fsync(fd) != 0 && !first) first = hov::Errorf("sync: %s", std::strerror(errno));
    ::close(fd);
  }
  return first;
}

std::vector<std::string> FileSink::Filenames(Severity sev) {
  absl::MutexLock lock(&mu_);
  int s = static_cast<int>(sev);
  if (s < 0 || s >= logsink::kNumSeverities || file_[s] == nullptr) return {};
  return file_[s]->filenames();
}

void FileSink::StartFlushDaemon() {
  std::weak_ptr<FileSink> weak = weak_from_this();
  if (weak.expired() || daemon_started_.exchange(true)) return;
  task::Go("logflush", [weak] {
    absl::Time next_tick = absl::Now() + absl::Seconds(30);
    while (true) {
      std::shared_ptr<FileSink> self = weak.lock();
      if (self == nullptr) return;
      bool requested = false;
      Severity sev = Severity::kInfo;
      {
        absl::MutexLock lock(&self->flush_mu_);
        self->flush_mu_.AwaitWithDeadline(absl::Condition(&self->flush_pending_), next_tick);
        if (self->flush_pending_) {
          requested = true;
          sev = self->flush_sev_;
          self->flush_pending_ = false;
        }
      }
      if (requested) {
        (void)self->FlushFrom(sev);
      } else if (absl::Now() >= next_tick) {
        (void)self->FlushFrom(Severity::kInfo);
        next_tick += absl::Seconds(30);
      }
    }
  });
}

std::shared_ptr<FileSink> DefaultFileSink() {
  static auto* sink = new std::shared_ptr<FileSink>(std::make_shared<FileSink>());
  return *sink;
}

}  // namespace hov::log
