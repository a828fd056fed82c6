// Clocks and timers.
//
// Clock is the replaceable source of time: RealClock() for production, FakeClock for tests.
// Timers and tickers deliver on channels of capacity 1 so they can be used in Select; AfterFunc
// runs a function instead. Real timers share one timer thread (a min-heap on the monotonic
// clock), started on first use.
//
// Sleeping with a context (hov::Sleep(ctx, d)) lives with the context, in base/context.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/sync/channel.h"
#include "base/time/timer_heap.h"

namespace hov {

namespace time_internal {
struct TimerState;
class TimerQueue;
}  // namespace time_internal

// A single event in the future. Copies are handles to the same timer. A default-constructed
// Timer is inert (nil channel, Stop returns false).
class Timer {
 public:
  Timer() = default;

  // Receives the time the timer fired. Nil for timers made by AfterFunc.
  const Channel<absl::Time>& C() const;

  // Prevents the timer from firing. Returns true if that stopped it: it was pending, or it had
  // fired but the value was not yet received (the value is discarded, so no stale time is ever
  // received after Stop returns). For AfterFunc timers, false means the function has already
  // been started.
  bool Stop() const;
  // Stops the timer and arms it again to fire after d. Returns what Stop would have returned.
  bool Reset(absl::Duration d) const;

  explicit operator bool() const { return s_ != nullptr; }

 private:
  friend class time_internal::TimerQueue;
  explicit Timer(std::shared_ptr<time_internal::TimerState> s) : s_(std::move(s)) {}
  std::shared_ptr<time_internal::TimerState> s_;
};

// Delivers the time on C() every period. Ticks are dropped while the receiver is behind (the
// channel holds one). The ticker stops when Stop is called or the Ticker is destroyed.
class Ticker {
 public:
  Ticker() = default;
  Ticker(Ticker&&) noexcept = default;
  Ticker& operator=(Ticker&& o) noexcept;
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  ~Ticker();

  const Channel<absl::Time>& C() const;
  void Stop() const;
  // Stops the ticker and restarts it with a new period. Panics "non-positive interval for
  // Ticker.Reset" for d <= 0.
  void Reset(absl::Duration d) const;

 private:
  friend class time_internal::TimerQueue;
  explicit Ticker(std::shared_ptr<time_internal::TimerState> s) : s_(std::move(s)) {}
  std::shared_ptr<time_internal::TimerState> s_;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual absl::Time Now() const = 0;
  // A timer that fires once after d (at once for d <= 0).
  virtual Timer NewTimer(absl::Duration d) = 0;
  // Runs f after d. On the real clock f runs on a new task; on a FakeClock it runs on the thread
  // that advances the clock. The returned timer can Stop or Reset it (Reset runs f again).
  virtual Timer AfterFunc(absl::Duration d, std::function<void()> f) = 0;
  // Panics "non-positive interval for NewTicker" for d <= 0.
  virtual Ticker NewTicker(absl::Duration d) = 0;
  // Blocks the calling task for d.
  virtual void Sleep(absl::Duration d);

  Channel<absl::Time> After(absl::Duration d) { return NewTimer(d).C(); }
  absl::Duration Since(absl::Time t) const { return Now() - t; }
  absl::Duration Until(absl::Time t) const { return t - Now(); }
};

// The process's clock: absl::Now() for Now, the monotonic clock for timers.
Clock& RealClock();

// Shorthands on the real clock.
inline Timer NewTimer(absl::Duration d) { return RealClock().NewTimer(d); }
inline Timer AfterFunc(absl::Duration d, std::function<void()> f) {
  return RealClock().AfterFunc(d, std::move(f));
}
inline Ticker NewTicker(absl::Duration d) { return RealClock().NewTicker(d); }
inline Channel<absl::Time> After(absl::Duration d) { return RealClock().After(d); }

// A clock that moves only when told to. Advance fires every timer that falls due, in order of
// their deadlines, with Now() equal to each deadline as it fires; tasks blocked in Sleep on this
// clock wake when their time is reached. AfterFunc callbacks run on the advancing thread (for a
// callback already due when registered, on the registering thread), without locks held.
class FakeClock final : public Clock {
 public:
  // Starts at an arbitrary fixed instant (2009-11-10 23:00:00 UTC) unless told otherwise.
  FakeClock();
  explicit FakeClock(absl::Time start);
  ~FakeClock() override;

  absl::Time Now() const override;
  Timer NewTimer(absl::Duration d) override;
  Timer AfterFunc(absl::Duration d, std::function<void()> f) override;
  Ticker NewTicker(absl::Duration d) override;

  // Moves the clock forward by d (negative d is ignored), firing what falls due.
  void Advance(absl::Duration d);
  // Moves the clock to t if t is later than Now().
  void AdvanceTo(absl::Time t);
  // Pending timers, tickers and sleepers.
  size_t PendingTimers() const;
  // Blocks until at least n timers (sleepers included) are pending: lets a test wait until the
  // code under test has started waiting before it advances the clock.
  void BlockUntilPending(size_t n) const;

 private:
  std::shared_ptr<time_internal::TimerQueue> q_;
};

}  // namespace hov
