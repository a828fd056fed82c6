// Start-up of the logging module: environment, flags, default sinks, the exit hook, and the
// at-exit flush shared by orderly exits and the fatal path.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <atomic>
#include <cstdlib>
#include <string>

#include "absl/time/clock.h"
#include "absl/strings/ascii.h"
#include "absl/synchronization/notification.h"
#include "base/build/build.h"
#include "base/debugging/stack_text.h"
#include "base/exit/exit.h"
#include "base/errors/panic.h"
#include "base/flag/flag.h"
#include "base/log/filesink.h"
#include "base/log/log.h"
#include "base/log/log_flags.h"
#include "base/log/log_internal.h"
#include "base/logdebug/logdebug.h"
#include "base/logsink/stderr_sink.h"
#include "base/stackdump/stackdump.h"
#include "base/strconv/strconv.h"
#include "base/strfmt/strfmt.h"
#include "base/toollog/toollog.h"
#include "base/velmar/velmar.h"

namespace hov::log {

using logsink::Severity;

namespace {

// Where the exit hook's "gave up" message sends people.
constexpr std::string_view kIssueReportAddress = "https://hov.dev/issues\n";

// --- Flag values over storage that lives elsewhere -----------------------------------------

class LevelValue final : public flag::Value, public flag::TypeDescribed {
 public:
  flag::FlagAny Get() const override { return static_cast<int64_t>(GetV()); }
  Error Set(std::string_view text) override {
    HOV_ASSIGN_OR_RETURN(int64_t v, strconv::ParseInt(text, 10, 32));
    SetV(static_cast<Level>(v));
    return Error();
  }
  std::string String() const override { return std::to_string(GetV()); }
  std::string TypeDescription() const override { return "int"; }
};

class VModuleValue final : public flag::Value {
 public:
  flag::FlagAny Get() const override { return std::monostate(); }
  Error Set(std::string_view text) override { return SetVModule(text); }
  std::string String() const override { return VModuleString(); }
};

class TraceValue final : public flag::Value {
 public:
  flag::FlagAny Get() const override { return std::monostate(); }
  Error Set(std::string_view text) override { return SetTraceLocations(text); }
  std::string String() const override { return TraceLocationsString(); }
};

class AtomicBoolValue final : public flag::Value, public flag::BoolFlag,
                              public flag::TypeDescribed {
 public:
  explicit AtomicBoolValue(std::atomic<bool>& b) : b_(b) {}
  flag::FlagAny Get() const override { return b_.load(std::memory_order_relaxed); }
  Error Set(std::string_view text) override {
    HOV_ASSIGN_OR_RETURN(bool v, strconv::ParseBool(text));
    b_.store(v, std::memory_order_relaxed);
    return Error();
  }
  std::string String() const override {
    return b_.load(std::memory_order_relaxed) ? "true" : "false";
  }
  bool IsBoolFlag() const override { return true; }
  std::string TypeDescription() const override { return "bool"; }

 private:
  std::atomic<bool>& b_;
};

class SeverityValue final : public flag::Value {
 public:
  flag::FlagAny Get() const override {
    return std::any(static_cast<Severity>(
        logsink::StderrFlags().stderrthreshold.load(std::memory_order_relaxed)));
  }
  Error Set(std::string_view text) override {
    HOV_ASSIGN_OR_RETURN(Severity s, ParseSeverityFlag(text));
    logsink::StderrFlags().stderrthreshold.store(static_cast<int32_t>(s),
                                                 std::memory_order_relaxed);
    return Error();
  }
  std::string String() const override {
    return std::to_string(logsink::StderrFlags().stderrthreshold.load(std::memory_order_relaxed));
  }
};

// --- Environment -----------------------------------------------------------------------------

EnvSettings g_env;

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// Start-up cannot go on with a setting it cannot read; this runs before main, where an
// exception cannot unwind to anything, so report like an unrecovered panic and stop.
[[noreturn]] void StartupPanic(const std::string& msg) {
  std::string out = "panic: " + msg + "\n\n" + stackdump::CallerText(1);
  (void)!::write(2, out.data(), out.size());
  _exit(2);
}

void ReadMaxLogMB() {
  std::string v = GetEnv("VELMAR_MAX_LOG_MB");
  if (v.empty()) return;
  Result<uint64_t> mb = ParseMaxLogMB(v);
  if (!mb.ok()) {
    StartupPanic(Sprintf("log: error parsing %s=%q: %v", "VELMAR_MAX_LOG_MB", v, mb.error()));
  }
  g_env.max_size_bytes = *mb * 1048576u;
}

bool ReadBoolEnv(const char* name) {
  std::string v = GetEnv(name);
  if (v.empty()) return false;
  Result<bool> b = strconv::ParseBool(v);
  if (!b.ok()) StartupPanic(Sprintf("log: error parsing %s=%q: %v", name, v, b.error()));
  return *b;
}

void ReadThreshold() {
  const char* raw = std::getenv("VELMAR_STDERRTHRESHOLD");
  if (raw == nullptr) return;  // unset: ERROR
  std::string v(raw);
  Result<Severity> s = ParseSeverityFlag(v);
  if (!s.ok()) Exitf("Invalid VELMAR_STDERRTHRESHOLD value %q: %v.", v, s.error());
  logsink::StderrFlags().stderrthreshold.store(static_cast<int32_t>(*s),
                                               std::memory_order_relaxed);
}

// --- At-exit flush ---------------------------------------------------------------------------

std::atomic<bool> g_claim{false};
absl::Notification* g_done = nullptr;
constinit Hook<ExitWaits> g_exit_waits;  // unset: the production waits
std::atomic<bool> g_exit_hook_registered{false};

void WriteStderr(std::string_view s) { (void)!::write(2, s.data(), s.size()); }

void FlushFileSink() { (void)DefaultFileSink()->Flush(); }
// A process that never wrote a log file has nothing to flush, so its exit starts no task.
bool FileSinkHasWork() { return DefaultFileSink()->HasFiles(); }

void FlushAtExit0() {
  struct CloseDone {
    ~CloseDone() {
      if (!g_done->HasBeenNotified()) g_done->Notify();
    }
  } close_done;
  // Handlers run newest first: the file sink's flush, then the coverage hook (builds here are
  // never coverage-instrumented, so it writes nothing), then everything registered earlier.
  velmar::OnFlush([] {}, [] { return false; });
  velmar::OnFlush(&FlushFileSink, &FileSinkHasWork);
  auto [done, err] = velmar::FlushWithTimeout(absl::Seconds(10));
  if (err) WriteStderr(err.Message() + "\n");
}

void RegisterVelmarExitFunction() {
  if (g_exit_hook_registered.exchange(true)) {
    PanicNow("VelmarRegisterExitFunction called more than once");
  }
  base::RegisterExitHook(&FlushVelmarExitFunction);
}

// --- Module start ----------------------------------------------------------------------------

// The start-up function kept for a process-initialisation routine (which this program does not
// have): "--version" prints the build and exits; otherwise a banner describes the process.
void StartupFunction() {
  const std::string summary(absl::StripAsciiWhitespace(build::Summary("")));
  if (Flags().version.Get()) {
    std::string out = ProcessFileNaming().program + "\n" + summary + "\n";
    (void)!::write(1, out.data(), out.size());
    base::Exit(0);
  }
  if (Flags().silent_init.Get()) return;
  Infof("Process id %d", static_cast<int64_t>(getpid()));
  char cwd[4096];
  if (getcwd(cwd, sizeof(cwd)) != nullptr) {
    Infof("Current working directory %s", std::string(cwd));
  } else {
    V(1).Infof("Current working directory unknown: %s", std::string(std::strerror(errno)));
  }
  time_t now = absl::ToTimeT(Now());
  struct tm tm;
  localtime_r(&now, &tm);
  long off = tm.tm_gmtoff / 60;
  Infof("Current timezone is %s",
        Sprintf("%s (currently UTC %c%02d:%02d)", std::string(tm.tm_zone ? tm.tm_zone : "?"),
                off < 0 ? '-' : '+', static_cast<int64_t>((off < 0 ? -off : off) / 60),
                static_cast<int64_t>((off < 0 ? -off : off) % 60)));
  Infof("%s", summary);
  Infof("Command line arguments:");
  const std::vector<std::string>& args = flag::ProcessArgs();
  for (size_t i = 0; i < args.size(); ++i) {
    Infof(" argv[%d]: '%s'", static_cast<int64_t>(i), args[i]);
  }
}

void Start() {
  LogFlags& f = Flags();
  flag::FlagSet& cl = flag::CommandLine();
  ReadMaxLogMB();
  cl.StringVar(&f.log_dir, "log_dir", GetEnv("VELMAR_LOG_DIR"),
               "If non-empty, write log files in this directory");
  cl.StringVar(&f.log_link, "log_link", "",
               "If non-empty, add symbolic links in this directory to the log files");
  cl.IntVar(&f.logbuflevel, "logbuflevel", 0,
            "Buffer log messages logged at this level or lower (-1 means don't buffer; 0 means "
            "buffer INFO only; ...). Has limited applicability on non-prod platforms.");
  cl.BoolVar(&f.version, "version", false, "print version and build info and exit");
  g_done = new absl::Notification();
  logdebug::ReplaceFatalHook([](std::string_view msg) { Fatalf("%s", std::string(msg)); })
      .Keep();
  cl.BoolVar(&f.disable_log_to_disk, "disable_log_to_disk", false,
             "Disable logging to local disk (not including binary logging)");
  logsink::TextSinks();  // the standard-error sink is first
  logsink::AppendTextSink(DefaultFileSink());
  velmar::OnFlush(&FlushFileSink, &FileSinkHasWork);
  static LevelValue* level = new LevelValue();
  static VModuleValue* vmodule = new VModuleValue();
  static TraceValue* trace = new TraceValue();
  cl.Var(*level, "v", "log level for V logs");
  cl.Var(*vmodule, "vmodule", "comma-separated list of pattern=N settings for file-filtered logging");
  cl.Var(*trace, "log_backtrace_at", "when logging hits line file:N, emit a stack trace");
  ReadThreshold();
  logsink::StderrSettings& sf = logsink::StderrFlags();
  sf.logtostderr.store(ReadBoolEnv("VELMAR_LOGTOSTDERR"), std::memory_order_relaxed);
  static AtomicBoolValue* logtostderr = new AtomicBoolValue(sf.logtostderr);
  cl.Var(*logtostderr, "logtostderr", "log to standard error instead of files");
  sf.alsologtostderr.store(ReadBoolEnv("VELMAR_ALSOLOGTOSTDERR"), std::memory_order_relaxed);
  static AtomicBoolValue* alsologtostderr = new AtomicBoolValue(sf.alsologtostderr);
  cl.Var(*alsologtostderr, "alsologtostderr", "log to standard error as well as files");
  static SeverityValue* threshold = new SeverityValue();
  cl.Var(*threshold, "stderrthreshold", "logs at or above this threshold go to stderr");
  cl.BoolVar(&f.silent_init, "silent_init", false, "No log message on initialization");
  cl.BoolVar(&f.syslog_on_start, "syslog_on_start", true,
             "syslog() on program start-up.  We collect these logs to identify used (vs "
             "obsolete) binaries");
  // Kept for a process-initialisation routine this program does not have; never run here.
  velmar::RegisterInit(&StartupFunction);
  velmar::RegisterInit(
      [] { toollog::Init(flag::ProcessArgs(), Flags().syslog_on_start.Get()); });
  RegisterVelmarExitFunction();
}

std::atomic<int> g_start_state{0};  // 0 not started, 1 starting, 2 done

// Start at static initialisation: flags must exist before main parses the command line.
const bool g_started_at_init = [] {
  EnsureStarted();
  return true;
}();

}  // namespace

LogFlags& Flags() {
  static LogFlags* f = new LogFlags();
  return *f;
}

const EnvSettings& Env() { return g_env; }
HookRestorer ReplaceMaxSizeForTesting(uint64_t bytes) {
  return HookRestorer([old = std::exchange(g_env.max_size_bytes, bytes)] {
    g_env.max_size_bytes = old;
  });
}

void EnsureStarted() {
  if (g_start_state.load(std::memory_order_acquire) == 2) return;
  int expected = 0;
  if (g_start_state.compare_exchange_strong(expected, 1)) {
    Start();
    g_start_state.store(2, std::memory_order_release);
  }
  // A record from inside Start (or from another thread while it runs) goes ahead with whatever
  // is set up so far rather than waiting.
}

Result<uint64_t> ParseMaxLogMB(std::string_view text) { return strconv::ParseUint(text, 0, 64); }

Result<Severity> ParseSeverityFlag(std::string_view text) {
  Result<Severity> named = logsink::ParseSeverity(text);
  if (named.ok()) return named;
  HOV_ASSIGN_OR_RETURN(int n, strconv::Atoi(text));
  if (n < 0 || n >= logsink::kNumSeverities) {
    return hov::Errorf("Severity %d out of range (min %d, max %d).", n, 0,
                       logsink::kNumSeverities - 1);
  }
  return static_cast<Severity>(n);
}

void ReadEnvironmentForTesting() {
  ReadMaxLogMB();
  ReadThreshold();
  logsink::StderrFlags().logtostderr.store(ReadBoolEnv("VELMAR_LOGTOSTDERR"));
  logsink::StderrFlags().alsologtostderr.store(ReadBoolEnv("VELMAR_ALSOLOGTOSTDERR"));
}

HookRestorer ReplaceExitWaitsForTesting(ExitWaits waits) {
  return g_exit_waits.Replace(waits);
}

void FlushAtExit() {
  EnsureStarted();
  if (velmar::IsFlushing()) return;
  if (g_claim.exchange(true)) return;
  FlushAtExit0();
}

void FlushVelmarExitFunction() {
  EnsureStarted();
  if (!g_claim.exchange(true)) {
    FlushAtExit0();
    return;
  }
  const absl::Duration wait = g_exit_waits.Get().wait_for_flush;
  const absl::Duration grace = g_exit_waits.Get().grace;
  WriteStderr(Sprintf("Waiting %v on a previous flush to finish, caller:\n%s\n", wait,
                      stackdump::CallerText(0)));
  if (g_done->WaitForNotificationWithTimeout(wait)) {
    WriteStderr(Sprintf(
        "Done waiting for flushing to finish in another call, waiting another %v to allow the "
        "first call to execute crash reporting (dravik) and exit with the original exit code\n",
        grace));
    absl::SleepFor(grace);
  } else {
    WriteStderr(
        "Gave up waiting for previous flush to finish, crash information may be lacking, "
        "please report at ");
    WriteStderr(kIssueReportAddress);
  }
}

}  // namespace hov::log
