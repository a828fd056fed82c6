// Child processes.
//
//   exec::Cmd cmd = exec::CommandContext(ctx, "git", {"status", "--short"});
//   cmd.Dir = repo;
//   HOV_ASSIGN_OR_RETURN(std::string out, cmd.Output());
//
// Processes start with posix_spawn: the child gets an empty signal mask and default signal
// dispositions (whatever this process blocks or ignores), exactly the three standard
// descriptors (everything this program opens is close-on-exec), and the environment of
// Environ(). Standard streams are descriptors or Reader/Writer objects; the latter are pumped
// through pipes by tasks, and Wait returns only once those copies are done. A command bound to
// a context is killed with SIGKILL when the context ends before the process does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/io/io.h"

namespace hov::exec {

// Where a child's standard input comes from (the Stdin field). The default is the null device.
class Source {
 public:
  Source() = default;
  // A descriptor the caller owns; the child gets a copy.
  static Source Fd(int fd) { return Source(fd, nullptr); }
  // A reader copied into the child through a pipe; must outlive Wait.
  Source(io::Reader& r) : reader_(&r) {}  // NOLINT: reads like the field assignment it replaces
  Source(std::shared_ptr<io::Reader> r) : reader_(r.get()), owned_(std::move(r)) {}  // NOLINT

  bool is_null() const { return fd_ < 0 && reader_ == nullptr; }
  int fd() const { return fd_; }
  io::Reader* reader() const { return reader_; }

 private:
  Source(int fd, io::Reader* r) : fd_(fd), reader_(r) {}
  int fd_ = -1;
  io::Reader* reader_ = nullptr;
  std::shared_ptr<io::Reader> owned_;
};

// Where a child's standard output or error goes (the Stdout and Stderr fields). The default is the null device.
class Sink {
 public:
  Sink() = default;
  static Sink Fd(int fd) { return Sink(fd, nullptr); }
  // A writer fed from a pipe by a task; must outlive Wait. When Stdout and Stderr name the same
  // writer, both streams share one pipe, so the writer is never called concurrently and the
  // interleaving is the child's.
  Sink(io::Writer& w) : writer_(&w) {}  // NOLINT
  Sink(std::shared_ptr<io::Writer> w) : writer_(w.get()), owned_(std::move(w)) {}  // NOLINT

  bool is_null() const { return fd_ < 0 && writer_ == nullptr; }
  int fd() const { return fd_; }
  io::Writer* writer() const { return writer_; }

 private:
  Sink(int fd, io::Writer* w) : fd_(fd), writer_(w) {}
  int fd_ = -1;
  io::Writer* writer_ = nullptr;
  std::shared_ptr<io::Writer> owned_;
};

// How a finished process ended.
class ProcessState {
 public:
  ProcessState() = default;
  ProcessState(pid_t pid, int wait_status) : pid_(pid), status_(wait_status) {}
  pid_t Pid() const { return pid_; }
  bool Exited() const;
  bool Signaled() const;
  // The exit code, or -1 when the process was killed by a signal.
  int ExitCode() const;
  // The terminating signal, 0 when it exited.
  int Signal() const;
  bool CoreDumped() const;
  bool Success() const { return Exited() && ExitCode() == 0; }
  // "exit status 2", "signal: killed", "signal: aborted (core dumped)".
  std::string String() const;
  int raw_status() const { return status_; }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
};

// A process that ran but did not succeed. Message is ProcessState::String().
class ExitError : public ErrorNode {
 public:
  explicit ExitError(ProcessState state, std::string stderr_text = "")
      : state_(state), stderr_(std::move(stderr_text)) {}
  std::string Message() const override { return state_.String(); }
  const ProcessState& State() const { return state_; }
  int ExitCode() const { return state_.ExitCode(); }
  int Signal() const { return state_.Signal(); }
  // What the child wrote to standard error, kept by Output() when no Stderr was set (the first
  // and last 32 KiB of it when longer).
  const std::string& Stderr() const { return stderr_; }

 private:
  ProcessState state_;
  std::string stderr_;
};

// The name of a signal as process states print it ("killed", "terminated", "interrupt").
std::string SignalName(int sig);

// Causes of a failed LookPath, wrapped as `exec: "name": <cause>`.
HOV_SENTINEL_ERROR(ErrNotFound, "executable file not found in $PATH");
HOV_SENTINEL_ERROR(ErrDot, "cannot run executable found relative to current directory");
// Wait gave up on copying the child's streams after WaitDelay.
HOV_SENTINEL_ERROR(ErrWaitDelay, "exec: WaitDelay expired before I/O complete");

namespace exec_internal {
struct Running;
}  // namespace exec_internal

// Finds the executable `file` the way a shell does: names containing "/" are used as given
// (checked to be executable); others are looked up in $PATH (an empty entry is the current
// directory). The error wraps ErrNotFound: `exec: "file": executable file not found in $PATH`.
Result<std::string> LookPath(std::string_view file);

class Cmd {
 public:
  Cmd() = default;
  Cmd(Cmd&&) = default;
  Cmd& operator=(Cmd&&) = default;
  // Kills nothing: a started command must be waited for (the destructor reaps a started, not
  // waited process only by waiting for it).
  ~Cmd();

  // Path of the program. Command() resolves bare names through LookPath; a relative path is
  // taken relative to Dir.
  std::string Path;
  // The full argument list, program name first (Args[0]); empty means {Path}.
  std::vector<std::string> Args;
  // The child's environment; nullopt inherits this process's (see Environ).
  std::optional<std::vector<std::string>> Env;
  // Working directory; empty = this process's.
  std::string Dir;
  Source Stdin;
  Sink Stdout;
  Sink Stderr;
  // When > 0: after the process exits, copying its streams gets this long to finish (a
  // grandchild may hold the pipes open); then the copies are abandoned and Wait returns
  // ErrWaitDelay unless it has another error. 0 waits for the copies however long they take.
  absl::Duration wait_delay_ = absl::ZeroDuration();
  // Set by Command when the program could not be resolved; Start returns it.
  Error Err;

  // The effective environment: Env when set; otherwise this process's environment plus
  // "PWD=<absolute Dir>" when Dir is set. Of duplicate names only the last stays, in its own
  // place.
  std::vector<std::string> Environ() const;

  // Starts the process; does not wait for it.
  Error Start();
  // Waits for the process and for the copying of its streams. Returns an ExitError for an
  // unsuccessful exit, or the first copy error. Call once after a successful Start.
  Error Wait();
  Error Run();
  // Runs with Stdout captured (must be unset). Without a Stderr, the child's standard error is
  // kept in the ExitError.
  Result<std::string> Output();
  // Runs with Stdout and Stderr captured together (both must be unset).
  Result<std::string> CombinedOutput();

  // Pipes to the child's streams, for callers that talk to it while it runs. Ask before Start;
  // Wait closes them.
  Result<std::shared_ptr<io::WriteCloser>> StdinPipe();
  Result<std::shared_ptr<io::ReadCloser>> StdoutPipe();
  Result<std::shared_ptr<io::ReadCloser>> StderrPipe();

  // Path and arguments joined by spaces, for messages.
  std::string String() const;

  // The running process id, 0 before Start.
  pid_t Pid() const;
  // Available after Wait.
  const std::optional<ProcessState>& State() const { return state_; }

  // Sends a signal to the started process (no-op after Wait).
  Error Signal(int sig);
  Error Kill() { return Signal(9); }

 private:
  friend Cmd CommandContext(const Context& ctx, std::string name, std::vector<std::string> args);
  // StdoutPipe and StderrPipe for the field `sink` named `name`.
  Result<std::shared_ptr<io::ReadCloser>> OutputPipe(Sink& sink, std::string_view name);
  std::optional<Context> ctx_;
  std::shared_ptr<exec_internal::Running> running_;
  std::optional<ProcessState> state_;
  bool started_ = false;
  bool waited_ = false;
  std::vector<std::shared_ptr<io::File>> user_pipes_;  // parent ends handed out by *Pipe()
  std::vector<int> child_pipe_fds_;                    // child ends of those, closed after Start
};

// A command for program `name` (resolved through LookPath when it has no "/") with the given
// arguments (not including the program name).
Cmd Command(std::string name, std::vector<std::string> args = {});
// The same, killed with SIGKILL when ctx is done before the process ends; Start fails with
// ctx.Err() when ctx is already done.
Cmd CommandContext(const Context& ctx, std::string name, std::vector<std::string> args = {});

}  // namespace hov::exec
