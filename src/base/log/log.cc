#include "base/log/log.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "absl/time/clock.h"
#include "absl/base/attributes.h"
#include "base/debugging/stack_text.h"
#include "base/exit/exit.h"
#include "base/log/log_internal.h"
#include "base/logsink/logsink.h"
#include "base/stackdump/stackdump.h"

namespace hov::log {
namespace {

// Unset means the real clock.
constinit Hook<absl::Time()> g_clock;

std::atomic<bool> g_sink_failed{false};

// Appends the stack to a record: "\n\n%v\n" after the format, the stack text as the last
// argument. Arguments are type-erased references, so the copy is only of the small handles.
struct WithStack {
  std::string format;
  std::vector<strfmt::FmtArg> args;
  std::string stack;
};

void AttachStack(std::string_view format, std::span<const strfmt::FmtArg> args, int skip,
                 WithStack& out) {
  std::string text = stackdump::CallerWithArgs(skip + 1).Text;
  // The entry points are templates inlined into the caller; their frames share the caller's
  // address and would head every stack. The stack starts at the code that logged.
  int ours = 0;
  size_t pos = text.find('\n');
  while (pos != std::string::npos) {
    size_t second = text.find('\n', pos + 1);
    if (second == std::string::npos) break;
    size_t end = text.find('\n', second + 1);
    std::string_view where(text.data() + second + 1,
                           (end == std::string::npos ? text.size() : end) - second - 1);
    if (where.find("base/log/log.h:") == std::string_view::npos) break;
    ++ours;
    pos = end;
  }
  out.stack = ours > 0 ? stackdump::PruneFrames(text, ours) : std::move(text);
  out.format.reserve(format.size() + 5);
  out.format.append(format);
  out.format.append("\n\n%v\n");
  out.args.assign(args.begin(), args.end());
  out.args.push_back(strfmt::MakeArg<std::string>(out.stack));
}

ABSL_ATTRIBUTE_NOINLINE void SinkFailure(const Error& err);

// One record, start to end; `force_stack` for fatal records.
ABSL_ATTRIBUTE_NOINLINE void CtxLogf(const internal::Site& site, Severity sev, bool verbose,
                                     bool force_stack, std::string_view format,
                                     std::span<const strfmt::FmtArg> args) {
  logsink::Meta meta;
  meta.Time = Now();
  if (site.file != nullptr && site.file[0] != '\0') {
    meta.File = site.file;
    meta.Line = site.line;
  }
  WithStack ws;
  if (force_stack || MatchTraceLocation(meta.File, meta.Line)) {
    AttachStack(format, args, 1, ws);
    format = ws.format;
    args = ws.args;
  }
  meta.Context = site.ctx;
  meta.Severity = sev;
  meta.Verbose = verbose;
  meta.Thread = debugging::CurrentThreadId();
  auto [n, err] = logsink::PrintfV(meta, format, args);
  (void)n;
  if (err) SinkFailure(err);
}

void SinkFailure(const Error& err) {
  if (g_sink_failed.exchange(true)) return;
  std::string stack = stackdump::CallerWithArgs(0).Text;
  logsink::Meta meta;
  meta.Time = Now();
  SourceLoc here = SourceLoc::current();
  meta.File = here.file_name();
  meta.Line = static_cast<int>(here.line());
  meta.Severity = Severity::kFatal;
  meta.Thread = debugging::CurrentThreadId();
  (void)logsink::Printf(meta, "log: exiting because of error writing previous log to sinks: %v\n\n%v\n",
                        err, stack);
  FlushAndAbort();
}

}  // namespace

HookRestorer ReplaceClock(ClockFn fn) { return g_clock.Replace(std::move(fn)); }
absl::Time Now() { return g_clock.IsSet() ? g_clock() : absl::Now(); }

namespace internal {

std::string DefaultFormat(std::span<const bool> is_string) {
  std::string f;
  f.reserve(is_string.size() * 3);
  for (size_t i = 0; i < is_string.size(); ++i) {
    if (i > 0 && !is_string[i] && !is_string[i - 1]) f.push_back(' ');
    f.append("%v");
  }
  return f;
}

void Logf(const Site& site, Severity sev, bool verbose, std::string_view format,
          std::span<const strfmt::FmtArg> args) {
  EnsureStarted();
  CtxLogf(site, sev, verbose, false, format, args);
}

void Fatalf(const Site& site, std::string_view format, std::span<const strfmt::FmtArg> args) {
  EnsureStarted();
  CtxLogf(site, Severity::kFatal, false, true, format, args);
  FlushAndAbort();
}

void Exitf(const Site& site, std::string_view format, std::span<const strfmt::FmtArg> args) {
  EnsureStarted();
  CtxLogf(site, Severity::kFatal, false, false, format, args);
  base::Exit(1);
}

}  // namespace internal

void FlushAndAbort() {
  FlushAtExit();
  Error err = AbortProcess();
  log::Errorf("abortProcess returned unexpectedly: %v", err);
  std::string stacks = debugging::AllThreadsStackText();
  (void)!write(2, stacks.data(), stacks.size());
  base::Exit(2);
}

Error AbortProcess() {
  // The abort must hit this very thread: its stack is the one a crash handler should report.
  int rc = pthread_kill(pthread_self(), SIGABRT);
  if (rc != 0) return hov::Errorf("pthread_kill: %s", std::strerror(rc));
  return New("log: killed current thread with SIGABRT, but still running");
}

}  // namespace hov::log
