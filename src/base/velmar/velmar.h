// Process-level hub: flush handlers that must run before the process goes away, start-up
// functions registered for a process-initialisation routine, and the initialisation mark.
#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <utility>

#include "absl/time/time.h"
#include "base/hook/hook.h"
#include "base/errors/errors.h"
#include "base/sync/event.h"

namespace hov::velmar {

// True once the process-initialisation routine has completed. This program has no such routine,
// so the mark stays unset in production; tests set it to exercise the file sink.
bool InitDone();
HookRestorer ReplaceInitDoneForTesting(bool done);

// Tells whether a flush handler has work it may block on (buffered bytes, a file to sync). A
// handler whose probe answers false returns at once when it runs.
using PendingProbe = std::function<bool()>;

// Registers a handler that runs at every orderly exit and before a fatal abort. Handlers run
// newest first. The registering task's stack is kept to name a handler that hangs. A handler
// registered without a probe always counts as having work.
void OnFlush(std::function<void()> handler, PendingProbe pending = nullptr);

// Runs every handler registered so far, newest first, with no time limit.
void Flush();

// True while some task is running the handlers.
bool IsFlushing();

// Runs the handlers on a task of its own and waits at most `limit`. The returned event fires
// when that task has finished (even after a time-out). On time-out the error names the
// handlers that finished, the one still running and their registration stacks.
// When no handler has work and no other flush is running, the handlers run in place on the
// calling task and no task is started: a process that logged nothing exits without one.
std::pair<std::shared_ptr<const Event>, Error> FlushWithTimeout(absl::Duration limit);

// Start-up functions: kept, never run by this program (it has no initialisation routine).
struct InitFunc {
  std::function<void()> f;
  std::string caller;
};
void RegisterInit(std::function<void()> f,
                  std::source_location caller = std::source_location::current());
std::vector<InitFunc> RegisteredInitFuncsForTesting();

// Number of registered flush handlers (used by tests and diagnostics).
size_t FlushHandlerCount();

}  // namespace hov::velmar
