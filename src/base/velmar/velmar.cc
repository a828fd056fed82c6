#include "base/velmar/velmar.h"

#include <atomic>
#include <vector>

#include "absl/time/clock.h"
#include "absl/base/const_init.h"
#include "absl/synchronization/mutex.h"
#include "base/stackdump/stackdump.h"
#include "base/strfmt/strfmt.h"
#include "base/task/task.h"

namespace hov::velmar {
namespace {

constinit Hook<bool> g_init_done;  // unset: false

struct Registry {
  absl::Mutex mu;
  std::vector<std::function<void()>> handlers ABSL_GUARDED_BY(mu);
  std::vector<PendingProbe> probes ABSL_GUARDED_BY(mu);  // one per handler, may be empty
  // Registration stacks as addresses: rendering them needs symbol tables and happens only
  // when a flush overruns its limit (registrations run at start-up, which must stay cheap).
  std::vector<std::vector<uintptr_t>> sources ABSL_GUARDED_BY(mu);
  std::vector<InitFunc> inits ABSL_GUARDED_BY(mu);
};

Registry& Reg() {
  static Registry* r = new Registry();
  return *r;
}

// Held for the whole of one run of the handlers.
ABSL_CONST_INIT absl::Mutex g_flushing(absl::kConstInit);
// True while a run holds g_flushing. Probing the mutex with a try-lock instead would make two
// tasks that probe at the same moment each see the other's probe as a running flush, and both
// skip flushing.
std::atomic<bool> g_flush_running{false};

// Runs handlers newest first, with g_flushing held. After each, `progress` (when given) is
// told the handler's position and may stop the run by answering false.
void FlushLIFOLocked(const std::vector<std::function<void()>>& handlers,
                     const std::function<bool(size_t)>& progress)
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(g_flushing) {
  g_flush_running.store(true, std::memory_order_release);
  struct Clear {
    ~Clear() { g_flush_running.store(false, std::memory_order_release); }
  } clear;
  for (size_t i = handlers.size(); i-- > 0;) {
    handlers[i]();
    if (progress && !progress(i)) break;
  }
}

void FlushLIFO(const std::vector<std::function<void()>>& handlers,
               const std::function<bool(size_t)>& progress) {
  absl::MutexLock lock(&g_flushing);
  FlushLIFOLocked(handlers, progress);
}

// Whether every handler has a probe and every probe answers false.
bool NothingPending(const std::vector<PendingProbe>& probes) {
  for (const PendingProbe& pending : probes) {
    if (!pending || pending()) return false;
  }
  return true;
}

struct Progress {
  absl::Mutex mu;
  std::vector<absl::Time> finished ABSL_GUARDED_BY(mu);
  size_t last ABSL_GUARDED_BY(mu);  // position of the last finished handler; size() = none
};

}  // namespace

bool InitDone() { return g_init_done.Get(); }
HookRestorer ReplaceInitDoneForTesting(bool done) { return g_init_done.Replace(done); }

void OnFlush(std::function<void()> handler, PendingProbe pending) {
  std::vector<uintptr_t> source = stackdump::CallerPC(1);
  Registry& r = Reg();
  absl::MutexLock lock(&r.mu);
  r.handlers.push_back(std::move(handler));
  r.probes.push_back(std::move(pending));
  r.sources.push_back(std::move(source));
}

size_t FlushHandlerCount() {
  Registry& r = Reg();
  absl::MutexLock lock(&r.mu);
  return r.handlers.size();
}

void Flush() {
  std::vector<std::function<void()>> handlers;
  {
    Registry& r = Reg();
    absl::MutexLock lock(&r.mu);
    handlers = r.handlers;
  }
  FlushLIFO(handlers, nullptr);
}

bool IsFlushing() { return g_flush_running.load(std::memory_order_acquire); }

std::pair<std::shared_ptr<const Event>, Error> FlushWithTimeout(absl::Duration limit) {
  const absl::Time start = absl::Now();
  const absl::Time deadline = start + limit;
  auto handlers = std::make_shared<std::vector<std::function<void()>>>();
  std::vector<std::vector<uintptr_t>> sources;
  std::vector<PendingProbe> probes;
  {
    Registry& r = Reg();
    absl::MutexLock lock(&r.mu);
    *handlers = r.handlers;
    sources = r.sources;
    probes = r.probes;
  }
  // Nothing can block: run in place. A flush already running elsewhere may hang, so that case
  // takes the bounded path below.
  if (NothingPending(probes) && g_flushing.TryLock()) {
    FlushLIFOLocked(*handlers, nullptr);
    g_flushing.Unlock();
    auto done = std::make_shared<Event>();
    done->Fire();
    return {done, Error()};
  }
  const size_t n = handlers->size();
  auto progress = std::make_shared<Progress>();
  {
    absl::MutexLock lock(&progress->mu);
    progress->finished.assign(n, absl::InfinitePast());
    progress->last = n;
  }
  auto done = std::make_shared<Event>();
  task::Go([handlers, progress, done, deadline] {
    FlushLIFO(*handlers, [&](size_t pos) {
      absl::MutexLock lock(&progress->mu);
      absl::Time now = absl::Now();
      progress->finished[pos] = now;
      progress->last = pos;
      return now < deadline;
    });
    done->Fire();
  });

  if (done->WaitFor(limit)) return {done, Error()};

  absl::MutexLock lock(&progress->mu);
  if (progress->last == 0) return {done, Error()};
  std::string report;
  absl::Time prev = start;
  for (size_t pos = n; pos-- > progress->last;) {
    report += Sprintf("flusher %d took %v, source:\n%s\n", static_cast<int64_t>(pos),
                      progress->finished[pos] - prev, stackdump::Stack{sources[pos]}.String());
    prev = progress->finished[pos];
  }
  const size_t running = progress->last - 1;
  report += Sprintf("flusher %d is taking %v, source:\n%s\n", static_cast<int64_t>(running),
                    absl::Now() - prev, stackdump::Stack{sources[running]}.String());
  return {done,
          Errorf("velmar.FlushWithTimeout: timed out, executing flush handlers exceeded %v (%d "
                 "flushers remaining), profile:\n%s",
                 limit, static_cast<int64_t>(running), report)};
}

void RegisterInit(std::function<void()> f, std::source_location caller) {
  Registry& r = Reg();
  absl::MutexLock lock(&r.mu);
  r.inits.push_back(InitFunc{std::move(f), caller.function_name()});
}

namespace {
// This module's own start-up function: a delayed flush soon after start, so early records reach
// their files even in short-lived processes. Registered, never run (see RegisterInit).
const bool kDelayedFlushRegistered = [] {
  RegisterInit([] {
    task::Go("velmarflush", [] {
      absl::SleepFor(absl::Seconds(3));
      Flush();
    });
  });
  return true;
}();
}  // namespace

std::vector<InitFunc> RegisteredInitFuncsForTesting() {
  Registry& r = Reg();
  absl::MutexLock lock(&r.mu);
  return r.inits;
}

}  // namespace hov::velmar
