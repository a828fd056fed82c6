#include "base/time/time.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/errors/panic.h"
#include "base/task/task.h"

namespace hov {
namespace time_internal {

struct TimerState : std::enable_shared_from_this<TimerState> {
  std::shared_ptr<TimerQueue> q;
  Channel<absl::Time> ch;     // channel timers and tickers
  std::function<void()> fn;   // AfterFunc timers
  // Guarded by the queue's mutex.
  HeapEntry entry;
  absl::Duration period;              // tickers only
  std::shared_ptr<TimerState> armed;  // self while armed: the queue keeps the timer alive
};

// The shared machinery of the real timer thread and FakeClock: a heap of armed timers and the
// firing rules. Keys are nanoseconds on the queue's own clock.
class TimerQueue : public std::enable_shared_from_this<TimerQueue> {
 public:
  virtual ~TimerQueue() = default;

  virtual absl::Time Now() = 0;

  Timer NewTimer(absl::Duration d) {
    auto t = NewState();
    t->ch = Channel<absl::Time>::Make(1);
    Arm(t, d);
    return Timer(std::move(t));
  }

  Timer AfterFunc(absl::Duration d, std::function<void()> f) {
    auto t = NewState();
    t->fn = std::move(f);
    Arm(t, d);
    return Timer(std::move(t));
  }

  Ticker NewTicker(absl::Duration d) {
    if (d <= absl::ZeroDuration()) PanicNow("non-positive interval for NewTicker");
    auto t = NewState();
    t->ch = Channel<absl::Time>::Make(1);
    t->period = d;
    Arm(t, d);
    return Ticker(std::move(t));
  }

  bool Stop(TimerState* t) {
    std::shared_ptr<TimerState> release;
    std::lock_guard<std::mutex> lock(mu_);
    return StopLocked(t, &release);
  }

  bool Reset(TimerState* t, absl::Duration d, bool ticker) {
    std::shared_ptr<TimerState> release;
    std::unique_lock<std::mutex> lock(mu_);
    bool was = StopLocked(t, &release);
    if (ticker) t->period = d;
    ArmLocked(t->shared_from_this(), d);
    return was;
  }

  size_t Pending() {
    std::lock_guard<std::mutex> lock(mu_);
    return heap_.size();
  }

  void BlockUntilPending(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return heap_.size() >= n; });
  }

 protected:
  // Now on the heap's clock, in nanoseconds. Called with mu_ held.
  virtual int64_t NowKeyLocked() = 0;

  std::shared_ptr<TimerState> NewState() {
    auto t = std::make_shared<TimerState>();
    t->q = shared_from_this();
    t->entry.owner = t.get();
    return t;
  }

  void Arm(const std::shared_ptr<TimerState>& t, absl::Duration d) {
    std::lock_guard<std::mutex> lock(mu_);
    ArmLocked(t, d);
  }

  void ArmLocked(std::shared_ptr<TimerState> t, absl::Duration d) {
    int64_t when = NowKeyLocked();
    if (d > absl::ZeroDuration()) when += absl::ToInt64Nanoseconds(d);
    TimerState* raw = t.get();
    raw->armed = std::move(t);
    heap_.Push(&raw->entry, when);
    cv_.notify_all();
  }

  bool StopLocked(TimerState* t, std::shared_ptr<TimerState>* release) {
    bool was = heap_.Remove(&t->entry);
    *release = std::move(t->armed);
    // A value delivered but not yet received counts as not yet fired: discarding it here means
    // no stale time is received after Stop or Reset.
    if (t->ch && t->ch.TryRecv().has_value()) was = true;
    return was;
  }

  // Pops the earliest timer if it is due at `now_key`: delivers a channel value (sent as `now`),
  // re-arms tickers, and hands AfterFunc functions to *run. Timers released from the heap land
  // in *release so they are destroyed outside the lock. Returns false when nothing is due.
  bool FireOneLocked(int64_t now_key, absl::Time now, std::function<void()>* run,
                     std::shared_ptr<TimerState>* release) {
    HeapEntry* top = heap_.Top();
    if (top == nullptr || top->when > now_key) return false;
    heap_.Pop();
    auto* t = static_cast<TimerState*>(top->owner);
    if (t->fn) {
      *run = t->fn;
    } else {
      t->ch.TrySend(now);  // a full channel means the receiver is behind: drop the tick
    }
    if (t->period > absl::ZeroDuration()) {
      const int64_t period = absl::ToInt64Nanoseconds(t->period);
      int64_t next = top->when + period;
      if (next <= now_key) next += period * ((now_key - next) / period + 1);
      heap_.Push(top, next);
    } else {
      *release = std::move(t->armed);
    }
    return true;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  TimerHeap heap_;
};

namespace {

// The process timer thread: sleeps until the earliest deadline on the monotonic clock.
class RealTimerQueue final : public TimerQueue {
 public:
  absl::Time Now() override { return absl::Now(); }

 protected:
  int64_t NowKeyLocked() override {
    if (!started_) {
      started_ = true;
      std::thread([self = shared_from_this()] {
        static_cast<RealTimerQueue*>(self.get())->Loop();
      }).detach();
    }
    return SteadyNanos();
  }

 private:
  static int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void Loop() {
    task::RegisterCurrentThread("hov-timers");
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      HeapEntry* top = heap_.Top();
      if (top == nullptr) {
        cv_.wait(lock);
        continue;
      }
      int64_t now_key = SteadyNanos();
      if (top->when > now_key) {
        cv_.wait_until(lock, std::chrono::steady_clock::time_point(
                                 std::chrono::nanoseconds(top->when)));
        continue;
      }
      std::function<void()> run;
      std::shared_ptr<TimerState> release;
      FireOneLocked(now_key, absl::Now(), &run, &release);
      if (run || release) {
        lock.unlock();
        if (run) task::Go("timer-func", std::move(run));
        release.reset();
        lock.lock();
      }
    }
  }

  bool started_ = false;  // guarded by mu_
};

class FakeTimerQueue final : public TimerQueue {
 public:
  explicit FakeTimerQueue(absl::Time start) : now_(start) {}

  absl::Time Now() override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }

  void AdvanceTo(absl::Time target) {
    const int64_t target_key = absl::ToUnixNanos(target);
    for (;;) {
      std::function<void()> run;
      std::shared_ptr<TimerState> release;
      {
        std::lock_guard<std::mutex> lock(mu_);
        HeapEntry* top = heap_.Top();
        if (top == nullptr || top->when > target_key) {
          if (target > now_) now_ = target;
          return;
        }
        if (top->when > absl::ToUnixNanos(now_)) now_ = absl::FromUnixNanos(top->when);
        FireOneLocked(absl::ToUnixNanos(now_), now_, &run, &release);
      }
      if (run) run();
    }
  }

  // Drops every armed timer (the clock is going away; nothing can fire them any more).
  void Clear() {
    std::vector<std::shared_ptr<TimerState>> release;
    std::lock_guard<std::mutex> lock(mu_);
    while (HeapEntry* e = heap_.Pop()) {
      auto* t = static_cast<TimerState*>(e->owner);
      release.push_back(std::move(t->armed));
    }
  }

 protected:
  int64_t NowKeyLocked() override { return absl::ToUnixNanos(now_); }

 private:
  absl::Time now_;  // guarded by mu_
};

RealTimerQueue& RealQueue() {
  static auto* q = new std::shared_ptr<RealTimerQueue>(std::make_shared<RealTimerQueue>());
  return **q;
}

class RealClockImpl final : public Clock {
 public:
  absl::Time Now() const override { return absl::Now(); }
  Timer NewTimer(absl::Duration d) override { return RealQueue().NewTimer(d); }
  Timer AfterFunc(absl::Duration d, std::function<void()> f) override {
    return RealQueue().AfterFunc(d, std::move(f));
  }
  Ticker NewTicker(absl::Duration d) override { return RealQueue().NewTicker(d); }
  void Sleep(absl::Duration d) override { absl::SleepFor(d); }
};

}  // namespace
}  // namespace time_internal

// ---- Timer ----

const Channel<absl::Time>& Timer::C() const {
  static const Channel<absl::Time> nil;
  return s_ ? s_->ch : nil;
}

bool Timer::Stop() const { return s_ ? s_->q->Stop(s_.get()) : false; }

bool Timer::Reset(absl::Duration d) const {
  return s_ ? s_->q->Reset(s_.get(), d, /*ticker=*/false) : false;
}

// ---- Ticker ----

Ticker& Ticker::operator=(Ticker&& o) noexcept {
  if (this != &o) {
    Stop();
    s_ = std::move(o.s_);
  }
  return *this;
}

Ticker::~Ticker() { Stop(); }

const Channel<absl::Time>& Ticker::C() const {
  static const Channel<absl::Time> nil;
  return s_ ? s_->ch : nil;
}

void Ticker::Stop() const {
  if (s_) s_->q->Stop(s_.get());
}

void Ticker::Reset(absl::Duration d) const {
  if (d <= absl::ZeroDuration()) PanicNow("non-positive interval for Ticker.Reset");
  if (s_) s_->q->Reset(s_.get(), d, /*ticker=*/true);
}

// ---- clocks ----

void Clock::Sleep(absl::Duration d) {
  if (d <= absl::ZeroDuration()) return;
  Timer t = NewTimer(d);
  t.C().Recv();
}

Clock& RealClock() {
  static auto* clock = new time_internal::RealClockImpl;
  return *clock;
}

FakeClock::FakeClock() : FakeClock(absl::FromUnixSeconds(1257894000)) {}

FakeClock::FakeClock(absl::Time start)
    : q_(std::make_shared<time_internal::FakeTimerQueue>(start)) {}

FakeClock::~FakeClock() { static_cast<time_internal::FakeTimerQueue*>(q_.get())->Clear(); }

absl::Time FakeClock::Now() const { return q_->Now(); }
// Timers that are due when made fire at once, as they would on the real clock.
Timer FakeClock::NewTimer(absl::Duration d) {
  Timer t = q_->NewTimer(d);
  if (d <= absl::ZeroDuration()) AdvanceTo(Now());
  return t;
}
Timer FakeClock::AfterFunc(absl::Duration d, std::function<void()> f) {
  Timer t = q_->AfterFunc(d, std::move(f));
  if (d <= absl::ZeroDuration()) AdvanceTo(Now());
  return t;
}
Ticker FakeClock::NewTicker(absl::Duration d) { return q_->NewTicker(d); }

void FakeClock::Advance(absl::Duration d) {
  if (d < absl::ZeroDuration()) return;
  AdvanceTo(Now() + d);
}

void FakeClock::AdvanceTo(absl::Time t) {
  static_cast<time_internal::FakeTimerQueue*>(q_.get())->AdvanceTo(t);
}

size_t FakeClock::PendingTimers() const { return q_->Pending(); }

void FakeClock::BlockUntilPending(size_t n) const { q_->BlockUntilPending(n); }

}  // namespace hov
