// A pool of background tasks that outlive the request that started them.
//
// Each task runs its function on a task of its own with a context that keeps the starter's
// preserved values but not its cancellation or deadline; the function's context is cancelled
// only through the task's handle or when the pool is closed. The pool remembers every running
// task so that its owner can cancel and await them all (Close) or wait until none is left
// (AwaitIdle).
//
//   auto pool = background::NewPool();
//   background::Task t = pool->Launch(ctx, [](const Context& ctx) { Run(ctx); });
//   ...
//   pool->Close();  // cancels and waits
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_set.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/sync/event.h"

namespace hov {
class Clock;
}  // namespace hov

namespace hov::background {

namespace internal {
struct TaskState;
struct PoolState;
}  // namespace internal

// The handle of one launched function. Copies share the same task.
class Task {
 public:
  Task() = default;

  // Cancels the task's context and starts its after-functions; only the first call does
  // anything, whoever makes it.
  void Cancel() const;
  // Becomes ready once the function has returned and the task's clean-up is done.
  const Event& Finished() const;
  // Runs f on a task of its own when the task is cancelled (at once if it already is). The
  // returned stop() removes f and returns true when that kept it from running.
  std::function<bool()> AfterFunc(std::function<void()> f) const;
  // Where the task was launched: one "func() [file:line]\n" line per frame, nearest first, at
  // most five frames.
  std::string StartStack() const;

  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class Pool;
  explicit Task(std::shared_ptr<internal::TaskState> s) : state_(std::move(s)) {}
  std::shared_ptr<internal::TaskState> state_;
};

class Pool {
 public:
  // A pool made this way has no task set: it behaves as a closed pool. Use NewPool.
  Pool();
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Starts fn concurrently and returns at once. On a closed pool fn still runs, with a context
  // that is already cancelled, and the task is not tracked.
  [[gnu::noinline]] Task Launch(const Context& ctx, std::function<void(const Context&)> fn);

  // Waits until no task is running; the context's error when it ends first (the tasks keep
  // running). Tasks launched while waiting are waited for too.
  Error AwaitIdle(const Context& ctx);

  // Cancels every running task, waits for them and closes the pool. When MaxCloseTime is
  // positive and passes before every task has finished, the process ends with a fatal log
  // naming the start stacks of the tasks still running.
  void Close();

  // Zero or negative: Close waits without limit.
  absl::Duration max_close_time_ = absl::ZeroDuration();
  // The clock of Close's limit; the real clock when null.
  Clock* clock = nullptr;

 private:
  friend std::shared_ptr<Pool> NewPool();
  std::shared_ptr<internal::PoolState> state_;
};

// An open pool with no tasks and no close limit.
std::shared_ptr<Pool> NewPool();

namespace internal {
// Renders captured return addresses as start-stack lines (at most `max_frames` frames).
std::string StackLines(std::span<void* const> pcs, int max_frames);
// The last element of a slash-separated path: "" -> ".", "///" -> "/".
std::string BaseName(std::string_view path);
}  // namespace internal

}  // namespace hov::background
