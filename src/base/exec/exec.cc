#include "base/exec/exec.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/task/task.h"

extern char** environ;

namespace hov::exec {
namespace {

// The error of a failed program lookup: `exec: "name": <cause>`.
class LookupError : public ErrorNode {
 public:
  LookupError(std::string name, Error err) : name_(std::move(name)), err_(std::move(err)) {}
  std::string Message() const override {
    return "exec: " + strfmt::Quote(name_) + ": " + err_.Message();
  }
  std::span<const Error> Causes() const override { return {&err_, 1}; }

 private:
  std::string name_;
  Error err_;
};

Error ExecError(std::string_view text) { return New(std::string("exec: ") + std::string(text)); }

// Checks that path names a regular executable file (for the effective ids, like a shell).
Error FindExecutable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return NewPathError("stat", path, Errno(errno));
  if (S_ISDIR(st.st_mode)) return Error(ErrPermission);
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    return errno == EACCES || errno == EPERM ? Error(ErrPermission) : Errno(errno);
  }
  return nullptr;
}

// Lexical clean-up of an absolute path ("/a/./b/../c" -> "/a/c").
std::string CleanAbs(std::string_view p) {
  std::vector<std::string_view> parts;
  while (!p.empty()) {
    size_t slash = p.find('/');
    std::string_view part = p.substr(0, slash);
    p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

std::string AbsDir(const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return CleanAbs(dir);
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return dir;
  return CleanAbs(std::string(buf) + "/" + dir);
}

// Keeps the last entry of each name, each in its own place.
std::vector<std::string> DedupEnv(std::vector<std::string> env) {
  absl::flat_hash_map<std::string_view, size_t> last;
  for (size_t i = 0; i < env.size(); ++i) {
    std::string_view kv = env[i];
    // A leading "=" belongs to the name (some platforms use "=C:=..." entries).
    size_t eq = kv.find('=', kv.empty() ? 0 : 1);
    if (eq == std::string_view::npos) continue;
    last[kv.substr(0, eq)] = i;
  }
  std::vector<std::string> out;
  out.reserve(env.size());
  for (size_t i = 0; i < env.size(); ++i) {
    std::string_view kv = env[i];
    if (kv.empty()) continue;
    size_t eq = kv.find('=', 1);
    if (eq != std::string_view::npos && last[kv.substr(0, eq)] != i) continue;
    out.push_back(std::move(env[i]));
  }
  return out;
}

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Keeps the first and last `cap` bytes of what is written (error output kept for ExitError).
class PrefixSuffixSaver : public io::Writer {
 public:
  explicit PrefixSuffixSaver(size_t cap) : cap_(cap) {}
  Result<size_t> Write(std::string_view p) override {
    size_t n = p.size();
    size_t take = std::min(p.size(), cap_ - std::min(cap_, prefix_.size()));
    prefix_.append(p.substr(0, take));
    p.remove_prefix(take);
    if (!p.empty()) {
      skipped_ += p.size();
      suffix_.append(p);
      if (suffix_.size() > cap_) {
        suffix_.erase(0, suffix_.size() - cap_);
      }
    }
    return n;
  }
  std::string Bytes() const {
    if (skipped_ <= suffix_.size()) return prefix_ + suffix_;
    return prefix_ + "\n... omitting " + std::to_string(skipped_ - suffix_.size()) +
           " bytes ...\n" + suffix_;
  }

 private:
  size_t cap_;
  std::string prefix_, suffix_;
  size_t skipped_ = 0;
};

constexpr size_t kStderrKeep = 32 << 10;

}  // namespace

namespace exec_internal {

// State shared by the command and the tasks that copy its streams.
struct Running {
  ~Running() {
    if (cancel_fd >= 0) ::close(cancel_fd);
  }

  pid_t pid = 0;
  int cancel_fd = -1;  // eventfd: tells the copying tasks to give up (WaitDelay)

  absl::Mutex mu;
  bool exited ABSL_GUARDED_BY(mu) = false;  // the process is a zombie or gone: never signal it
  bool ctx_killed ABSL_GUARDED_BY(mu) = false;
  int pumps ABSL_GUARDED_BY(mu) = 0;
  Error copy_error ABSL_GUARDED_BY(mu);

  std::function<bool()> stop_ctx_watch;
  std::unique_ptr<io::StringWriter> stdout_capture;
  std::unique_ptr<PrefixSuffixSaver> stderr_capture;

  // Signals the process unless it has already exited (its pid may be reused after reaping).
  Error Signal(int sig, bool from_ctx) {
    absl::MutexLock lock(&mu);
    if (exited) return ExecError("process already finished");
    if (from_ctx) ctx_killed = true;
    if (::kill(pid, sig) != 0) return NewSyscallError("kill", errno);
    return nullptr;
  }

  void PumpDone(Error err) {
    absl::MutexLock lock(&mu);
    if (err && !copy_error) copy_error = std::move(err);
    --pumps;
  }

  // Waits for readiness of fd (POLLIN/POLLOUT) or cancellation; false when cancelled.
  bool AwaitFd(int fd, short events) {
    pollfd p[2] = {{fd, events, 0}, {cancel_fd, POLLIN, 0}};
    for (;;) {
      int n = ::poll(p, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (p[1].revents != 0) return false;
      return true;
    }
  }
};

}  // namespace exec_internal

namespace {

using exec_internal::Running;

// Copies from a non-blocking pipe read end into w until EOF, an error or cancellation; closes
// the pipe end.
Error PumpOut(Running* r, int fd, io::Writer* w) {
  char buf[32 * 1024];
  Error err;
  bool writing = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        if (!r->AwaitFd(fd, POLLIN)) break;
        continue;
      }
      if (!err) err = NewPathError("read", "|0", Errno(errno));
      break;
    }
    if (writing) {
      Result<size_t> wr = w->Write(std::string_view(buf, static_cast<size_t>(n)));
      if (!wr.ok()) {
        err = wr.error();
        // Stop copying but keep draining, so the child is not blocked on a full pipe.
        writing = false;
      }
    }
  }
  ::close(fd);
  return err;
}

// Copies from rd into a non-blocking pipe write end until EOF of rd; closes the pipe end. A
// child that exits (or closes its input) without reading everything is not an error.
Error PumpIn(Running* r, int fd, io::Reader* rd) {
  // Writing to a pipe whose reader is gone raises SIGPIPE for this thread; keep it blocked
  // here and consume it, so the write just fails with EPIPE.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  char buf[32 * 1024];
  Error err;
  bool done = false;
  while (!done) {
    Result<size_t> n = rd->Read(buf);
    if (!n.ok()) {
      if (!(n.error() == ErrEOF)) err = n.error();
      break;
    }
    std::string_view p(buf, *n);
    while (!p.empty()) {
      ssize_t w = ::write(fd, p.data(), p.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          if (!r->AwaitFd(fd, POLLOUT)) {
            done = true;
            break;
          }
          continue;
        }
        if (errno != EPIPE) err = NewPathError("write", "|1", Errno(errno));
        done = true;
        break;
      }
      p.remove_prefix(static_cast<size_t>(w));
    }
  }
  ::close(fd);
  timespec zero = {0, 0};
  while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return err;
}

bool SetNonBlocking(int fd) {
  int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

// Descriptors opened during Start; closes the ones still held when Start returns.
class FdList {
 public:
  ~FdList() {
    for (int fd : fds_) ::close(fd);
  }
  void Add(int fd) { fds_.push_back(fd); }
  // Removes fd from the list without closing it (ownership moves elsewhere).
  int Release(int fd) {
    std::erase(fds_, fd);
    return fd;
  }

 private:
  std::vector<int> fds_;
};

}  // namespace

// ---- ProcessState, ExitError ----

bool ProcessState::Exited() const { return WIFEXITED(status_); }
bool ProcessState::Signaled() const { return WIFSIGNALED(status_); }
int ProcessState::ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
int ProcessState::Signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
bool ProcessState::CoreDumped() const { return WIFSIGNALED(status_) && WCOREDUMP(status_); }

std::string ProcessState::String() const {
  std::string res;
  if (WIFEXITED(status_)) {
    res = "exit status " + std::to_string(WEXITSTATUS(status_));
  } else if (WIFSIGNALED(status_)) {
    res = "signal: " + SignalName(WTERMSIG(status_));
  } else if (WIFSTOPPED(status_)) {
    res = "stop signal: " + SignalName(WSTOPSIG(status_));
  } else if (WIFCONTINUED(status_)) {
    res = "continued";
  }
  if (CoreDumped()) res += " (core dumped)";
  return res;
}

std::string SignalName(int sig) {
  static constexpr const char* kNames[] = {
      nullptr,
      "hangup",
      "interrupt",
      "quit",
      "illegal instruction",
      "trace/breakpoint trap",
      "aborted",
      "bus error",
      "floating point exception",
      "killed",
      "user defined signal 1",
      "segmentation fault",
      "user defined signal 2",
      "broken pipe",
      "alarm clock",
      "terminated",
      "stack fault",
      "child exited",
      "continued",
      "stopped (signal)",
      "stopped",
      "stopped (tty input)",
      "stopped (tty output)",
      "urgent I/O condition",
      "CPU time limit exceeded",
      "file size limit exceeded",
      "virtual timer expired",
      "profiling timer expired",
      "window changed",
      "I/O possible",
      "power failure",
      "bad system call",
  };
  if (sig > 0 && sig < static_cast<int>(std::size(kNames))) return kNames[sig];
  return "signal " + std::to_string(sig);
}

// ---- LookPath ----

Result<std::string> LookPath(std::string_view file) {
  std::string name(file);
  if (name.find('/') != std::string::npos) {
    if (Error err = FindExecutable(name)) return MakeError<LookupError>(name, err);
    return name;
  }
  const char* path_env = ::getenv("PATH");
  std::string_view path = path_env != nullptr ? path_env : "";
  for (;;) {
    size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (!FindExecutable(candidate)) {
      // A program found through a relative $PATH entry ("." or "bin") is not run implicitly:
      // it is a classic way to run a file planted in the working directory.
      if (candidate[0] != '/') return MakeError<LookupError>(name, Error(ErrDot));
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return MakeError<LookupError>(name, Error(ErrNotFound));
}

// ---- Cmd ----

Cmd Command(std::string name, std::vector<std::string> args) {
  Cmd c;
  c.Path = name;
  c.Args.reserve(args.size() + 1);
  c.Args.push_back(name);
  for (std::string& a : args) c.Args.push_back(std::move(a));
  if (name.find('/') == std::string::npos) {
    Result<std::string> lp = LookPath(name);
    if (lp.ok()) {
      c.Path = *std::move(lp);
    } else {
      c.Err = lp.error();
    }
  }
  return c;
}

Cmd CommandContext(const Context& ctx, std::string name, std::vector<std::string> args) {
  Cmd c = Command(std::move(name), std::move(args));
  c.ctx_ = ctx;
  return c;
}

Cmd::~Cmd() {
  // Never leave a zombie or a copying task pointing at freed state: a command dropped while
  // running is killed and reaped.
  if (started_ && !waited_ && running_) {
    (void)running_->Signal(SIGKILL, false);
    (void)Wait();
  }
}

std::vector<std::string> Cmd::Environ() const {
  std::vector<std::string> env;
  if (Env.has_value()) {
    env = *Env;
  } else {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    if (!Dir.empty()) env.push_back("PWD=" + AbsDir(Dir));
  }
  return DedupEnv(std::move(env));
}

std::string Cmd::String() const {
  if (Err) {
    std::string out;
    for (size_t i = 0; i < Args.size(); ++i) {
      if (i > 0) out.push_back(' ');
      out += Args[i];
    }
    return out;
  }
  std::string out = Path;
  for (size_t i = 1; i < Args.size(); ++i) {
    out.push_back(' ');
    out += Args[i];
  }
  return out;
}

pid_t Cmd::Pid() const { return running_ ? running_->pid : 0; }

Error Cmd::Signal(int sig) {
  if (!started_ || !running_) return ExecError("not started");
  return running_->Signal(sig, false);
}

Result<std::shared_ptr<io::WriteCloser>> Cmd::StdinPipe() {
  if (!Stdin.is_null()) return ExecError("Stdin already set");
  if (started_) return ExecError("StdinPipe after process started");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return NewSyscallError("pipe2", errno);
  class PipeWriter : public io::WriteCloser {
   public:
    explicit PipeWriter(int fd) : f_(fd, "|1") {}
    Result<size_t> Write(std::string_view p) override { return f_.Write(p); }
    Error Close() override { return f_.Close(); }
    io::File f_;
  };
  auto w = std::make_shared<PipeWriter>(fds[1]);
  Stdin = Source::Fd(fds[0]);
  child_pipe_fds_.push_back(fds[0]);
  user_pipes_.push_back(std::shared_ptr<io::File>(w, &w->f_));
  return std::shared_ptr<io::WriteCloser>(w);
}

namespace {
class PipeReader : public io::ReadCloser {
 public:
  explicit PipeReader(int fd) : f_(fd, "|0") {}
  Result<size_t> Read(std::span<char> p) override { return f_.Read(p); }
  Error Close() override { return f_.Close(); }
  io::File f_;
};
}  // namespace

Result<std::shared_ptr<io::ReadCloser>> Cmd::OutputPipe(Sink& sink, std::string_view name) {
  if (!sink.is_null()) return ExecError(std::string(name) + " already set");
  if (started_) return ExecError(std::string(name) + "Pipe after process started");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return NewSyscallError("pipe2", errno);
  auto r = std::make_shared<PipeReader>(fds[0]);
  sink = Sink::Fd(fds[1]);
  child_pipe_fds_.push_back(fds[1]);
  user_pipes_.push_back(std::shared_ptr<io::File>(r, &r->f_));
  return std::shared_ptr<io::ReadCloser>(r);
}

Result<std::shared_ptr<io::ReadCloser>> Cmd::StdoutPipe() { return OutputPipe(Stdout, "Stdout"); }

Result<std::shared_ptr<io::ReadCloser>> Cmd::StderrPipe() { return OutputPipe(Stderr, "Stderr"); }

Error Cmd::Start() {
  auto close_child_pipes = [&] {
    for (int fd : child_pipe_fds_) ::close(fd);
    child_pipe_fds_.clear();
  };
  if (started_) return ExecError("already started");
  if (Err) {
    close_child_pipes();
    return Err;
  }
  if (Path.empty()) {
    close_child_pipes();
    return ExecError("no command");
  }
  if (ctx_.has_value()) {
    if (Error err = ctx_->Err()) {
      close_child_pipes();
      return err;
    }
  }

  std::vector<std::string> env = Environ();
  std::vector<std::string> args = Args.empty() ? std::vector<std::string>{Path} : Args;
  bool bad = HasNul(Path) || HasNul(Dir);
  for (const std::string& a : args) bad = bad || HasNul(a);
  for (const std::string& e : env) {
    if (HasNul(e)) {
      close_child_pipes();
      return ExecError("environment variable contains NUL");
    }
  }
  if (bad) {
    close_child_pipes();
    return NewPathError("fork/exec", Path, Errno(EINVAL));
  }

  auto running = std::make_shared<Running>();
  running->cancel_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (running->cancel_fd < 0) {
    close_child_pipes();
    return NewSyscallError("eventfd", errno);
  }

  FdList opened;  // closed when Start returns, whatever happens
  struct Pump {
    int fd;
    io::Reader* reader;
    io::Writer* writer;
  };
  std::vector<Pump> pumps;
  int child_fd[3] = {-1, -1, -1};
  // Every early return below must release the pipe ends made so far.
  struct Cleanup {
    std::vector<Pump>* pumps;
    std::function<void()> close_child_pipes;
    bool committed = false;
    ~Cleanup() {
      close_child_pipes();
      if (!committed) {
        for (const Pump& p : *pumps) ::close(p.fd);
      }
    }
  } cleanup{&pumps, close_child_pipes};

  auto make_pipe = [&](int* parent_end, int* child_end, bool child_reads) -> Error {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return NewSyscallError("pipe2", errno);
    opened.Add(fds[0]);
    opened.Add(fds[1]);
    *child_end = child_reads ? fds[0] : fds[1];
    *parent_end = child_reads ? fds[1] : fds[0];
    if (!SetNonBlocking(*parent_end)) return NewSyscallError("fcntl", errno);
    return nullptr;
  };
  auto open_null = [&](int flags) -> Result<int> {
    int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) return NewPathError("open", "/dev/null", Errno(errno));
    opened.Add(fd);
    return fd;
  };

  // Standard input.
  if (Stdin.fd() >= 0) {
    child_fd[0] = Stdin.fd();
  } else if (Stdin.reader() != nullptr) {
    int parent;
    if (Error err = make_pipe(&parent, &child_fd[0], true)) return err;
    pumps.push_back({opened.Release(parent), Stdin.reader(), nullptr});
  } else {
    Result<int> fd = open_null(O_RDONLY);
    if (!fd.ok()) return fd.error();
    child_fd[0] = *fd;
  }

  // Captures for Output/CombinedOutput and standard output/error.
  Sink out = Stdout, err_out = Stderr;
  if (running_ != nullptr) {
    // Output() prepared captures in an earlier Running; keep them.
    running->stdout_capture = std::move(running_->stdout_capture);
    running->stderr_capture = std::move(running_->stderr_capture);
  }
  for (int i = 1; i <= 2; ++i) {
    const Sink& o = i == 1 ? out : err_out;
    if (o.fd() >= 0) {
      child_fd[i] = o.fd();
    } else if (o.writer() != nullptr) {
      if (i == 2 && out.writer() == o.writer()) {
        child_fd[2] = child_fd[1];  // same writer: one pipe, the child's own interleaving
        continue;
      }
      int parent;
      if (Error e = make_pipe(&parent, &child_fd[i], false)) return e;
      pumps.push_back({opened.Release(parent), nullptr, o.writer()});
    } else {
      Result<int> fd = open_null(O_WRONLY);
      if (!fd.ok()) return fd.error();
      child_fd[i] = *fd;
    }
  }

  // posix_spawn's dup2 actions run in order, so a source descriptor below 3 could be
  // overwritten before it is used (say Stdout = fd 2 and Stderr = fd 1). Work from copies
  // above 2.
  for (int i = 0; i < 3; ++i) {
    if (child_fd[i] >= 0 && child_fd[i] < 3) {
      int copy = ::fcntl(child_fd[i], F_DUPFD_CLOEXEC, 3);
      if (copy < 0) return NewSyscallError("fcntl", errno);
      opened.Add(copy);
      for (int j = i + 1; j < 3; ++j) {
        if (child_fd[j] == child_fd[i]) child_fd[j] = copy;
      }
      child_fd[i] = copy;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, child_fd[i], i);
  // Descriptors opened without close-on-exec by libraries must not leak into children.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!Dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, Dir.c_str());
  // The child starts with no blocked signals and default dispositions, whatever this process
  // blocks, ignores (SIGPIPE) or handles.
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv, envp;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, Path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // A missing working directory fails the chdir in the child with the same errno as a
    // missing program; say which one it was.
    if (!Dir.empty() && rc == ENOENT) {
      struct stat st;
      if (::stat(Dir.c_str(), &st) != 0) return NewPathError("chdir", Dir, Errno(ENOENT));
    }
    return NewPathError("fork/exec", Path, Errno(rc));
  }

  cleanup.committed = true;
  started_ = true;
  running->pid = pid;
  {
    absl::MutexLock lock(&running->mu);
    running->pumps = static_cast<int>(pumps.size());
  }
  for (const Pump& p : pumps) {
    std::shared_ptr<Running> r = running;
    task::Go("exec-copy", [r, p] {
      Error e = p.reader != nullptr ? PumpIn(r.get(), p.fd, p.reader)
                                    : PumpOut(r.get(), p.fd, p.writer);
      r->PumpDone(std::move(e));
    });
  }
  if (ctx_.has_value()) {
    std::weak_ptr<Running> weak = running;
    running->stop_ctx_watch = AfterFunc(*ctx_, [weak] {
      if (std::shared_ptr<Running> r = weak.lock()) (void)r->Signal(SIGKILL, true);
    });
  }
  running_ = std::move(running);
  return nullptr;
}

Error Cmd::Wait() {
  if (!started_) return ExecError("not started");
  if (waited_) return ExecError("Wait was already called");
  waited_ = true;
  Running* r = running_.get();

  // Wait without reaping first, mark the process gone, then reap: a kill from the context
  // watcher can then never hit a recycled pid.
  siginfo_t info;
  for (;;) {
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, r->pid, &info, WEXITED | WNOWAIT) == 0 || errno != EINTR) break;
  }
  {
    absl::MutexLock lock(&r->mu);
    r->exited = true;
  }
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(r->pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  Error wait_err;
  if (got < 0) wait_err = NewSyscallError("wait", errno);
  if (r->stop_ctx_watch) r->stop_ctx_watch();
  state_ = ProcessState(r->pid, status);

  // The parent ends handed out by the *Pipe methods are closed once the process is gone.
  for (const std::shared_ptr<io::File>& f : user_pipes_) {
    if (f->fd() >= 0) (void)f->Close();
  }
  user_pipes_.clear();

  // Let the copying finish; with a WaitDelay, give up on it after that long (a grandchild may
  // still hold the pipes).
  bool delay_expired = false;
  {
    absl::MutexLock lock(&r->mu);
    auto done = [r]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(r->mu) { return r->pumps == 0; };
    if (wait_delay_ > absl::ZeroDuration()) {
      if (!r->mu.AwaitWithTimeout(absl::Condition(&done), wait_delay_)) {
        uint64_t one = 1;
        (void)!::write(r->cancel_fd, &one, sizeof one);
        delay_expired = true;
        // Copies blocked on pipes stop at once; one blocked inside the caller's own Reader or
        // Writer cannot be interrupted and is left behind after a second delay (it keeps the
        // shared state alive; the caller's stream must outlive it).
        r->mu.AwaitWithTimeout(absl::Condition(&done), wait_delay_);
      }
    } else {
      r->mu.Await(absl::Condition(&done));
    }
  }

  Error err = wait_err;
  if (!err && !state_->Success()) {
    std::string stderr_text;
    if (r->stderr_capture) stderr_text = r->stderr_capture->Bytes();
    err = MakeError<ExitError>(*state_, std::move(stderr_text));
  }
  bool ctx_killed;
  Error copy_error;
  {
    absl::MutexLock lock(&r->mu);
    ctx_killed = r->ctx_killed;
    copy_error = r->copy_error;
  }
  if (!err && ctx_killed && ctx_.has_value()) err = ctx_->Err();
  if (!err) err = copy_error;
  if (!err && delay_expired) err = Error(ErrWaitDelay);
  return err;
}

Error Cmd::Run() {
  if (Error err = Start()) return err;
  return Wait();
}

Result<std::string> Cmd::Output() {
  if (!Stdout.is_null()) return ExecError("Stdout already set");
  auto capture = std::make_unique<io::StringWriter>();
  Stdout = *capture;
  std::unique_ptr<PrefixSuffixSaver> saver;
  if (Stderr.is_null()) {
    saver = std::make_unique<PrefixSuffixSaver>(kStderrKeep);
    Stderr = *saver;
  }
  // Start moves the captures into the running state so they live as long as the copying.
  running_ = std::make_shared<Running>();
  running_->stdout_capture = std::move(capture);
  running_->stderr_capture = std::move(saver);
  Error err = Run();
  if (!running_ || !running_->stdout_capture) return err ? err : ExecError("no output");
  std::string out = running_->stdout_capture->Take();
  if (err) return err;
  return out;
}

Result<std::string> Cmd::CombinedOutput() {
  if (!Stdout.is_null()) return ExecError("Stdout already set");
  if (!Stderr.is_null()) return ExecError("Stderr already set");
  auto capture = std::make_unique<io::StringWriter>();
  Stdout = *capture;
  Stderr = *capture;
  running_ = std::make_shared<Running>();
  running_->stdout_capture = std::move(capture);
  Error err = Run();
  if (err) return err;
  return running_->stdout_capture->Take();
}

}  // namespace hov::exec
