#include "base/signal/signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/errors/panic.h"
#include "base/task/task.h"

namespace hov::signal {
namespace {

constexpr int kMaxSignal = 65;  // signal numbers are 1..64 on Linux

std::atomic<int> g_pipe_write{-1};

// The only code that runs in signal context: one write(2) of the number, errno preserved.
void Handler(int sig) {
  const int saved_errno = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  const int fd = g_pipe_write.load(std::memory_order_relaxed);
  if (fd >= 0) {
    ssize_t n = write(fd, &b, 1);
    (void)n;  // a full pipe drops the signal, as a slow subscriber would miss it anyway
  }
  errno = saved_errno;
}

struct Subscription {
  const void* channel_id = nullptr;  // the channel's shared state; null for callbacks
  Channel<int> ch;
  uint64_t callback_id = 0;
  std::function<void(int)> callback;
  std::bitset<kMaxSignal> sigs;
};

class Hub {
 public:
  void Notify(const Channel<int>& ch, std::initializer_list<int> sigs) {
    if (ch.is_nil()) PanicNow("signal.Notify using nil channel");
    std::lock_guard<std::mutex> lock(mu_);
    Subscription* sub = nullptr;
    for (Subscription& s : subs_) {
      if (s.channel_id == ch.state().get()) sub = &s;
    }
    if (sub == nullptr) {
      subs_.push_back(Subscription{ch.state().get(), ch, 0, nullptr, {}});
      sub = &subs_.back();
    }
    AddSignalsLocked(sub, sigs);
  }

  uint64_t Subscribe(std::function<void(int)> fn, std::initializer_list<int> sigs) {
    std::lock_guard<std::mutex> lock(mu_);
    const uint64_t id = next_callback_id_++;
    subs_.push_back(Subscription{nullptr, Channel<int>(), id, std::move(fn), {}});
    AddSignalsLocked(&subs_.back(), sigs);
    return id;
  }

  void Stop(const Channel<int>& ch) {
    std::lock_guard<std::mutex> lock(mu_);
    RemoveLocked([&](const Subscription& s) {
      return s.channel_id != nullptr && s.channel_id == ch.state().get();
    });
  }

  void Unsubscribe(uint64_t id) {
    std::function<void(int)> dropped;  // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(mu_);
    RemoveLocked([&](const Subscription& s) {
      if (s.callback_id != id) return false;
      dropped = s.callback;
      return true;
    });
  }

 private:
  void AddSignalsLocked(Subscription* sub, std::initializer_list<int> sigs) {
    StartLocked();
    for (int sig : sigs) {
      if (sig <= 0 || sig >= kMaxSignal || sub->sigs.test(sig)) continue;
      if (refs_[sig] == 0) {
        struct sigaction sa {};
        sa.sa_handler = &Handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK | SA_RESTART;
        // Signals that cannot be caught (SIGKILL, SIGSTOP) or are invalid are left alone.
        if (sigaction(sig, &sa, &saved_[sig]) != 0) continue;
      }
      ++refs_[sig];
      sub->sigs.set(sig);
    }
  }

  template <class Pred>
  void RemoveLocked(Pred pred) {
    for (auto it = subs_.begin(); it != subs_.end();) {
      it = pred(*it) ? EraseLocked(it) : it + 1;
    }
  }

  std::vector<Subscription>::iterator EraseLocked(std::vector<Subscription>::iterator it) {
    for (int sig = 1; sig < kMaxSignal; ++sig) {
      if (!it->sigs.test(sig)) continue;
      // The last subscriber gone: the signal gets back the disposition it had before.
      if (--refs_[sig] == 0) sigaction(sig, &saved_[sig], nullptr);
    }
    return subs_.erase(it);
  }

  void StartLocked() {
    if (read_fd_ >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) PanicNow("signal: cannot create pipe");
    // The handler must never block; the dispatcher does.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    read_fd_ = fds[0];
    g_pipe_write.store(fds[1], std::memory_order_relaxed);
    std::thread([this] { Dispatch(); }).detach();
  }

  void Dispatch() {
    task::RegisterCurrentThread("hov-signals");
    unsigned char buf[64];
    for (;;) {
      ssize_t n = read(read_fd_, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) Deliver(buf[i]);
    }
  }

  void Deliver(int sig) {
    std::vector<std::function<void(int)>> callbacks;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = subs_.begin(); it != subs_.end();) {
        if (!it->sigs.test(sig)) {
          ++it;
          continue;
        }
        if (it->callback) {
          callbacks.push_back(it->callback);
          ++it;
          continue;
        }
        // Never blocks: a full channel misses the signal. A subscriber that closed its channel
        // without Stop is dropped; the ones after it still get this signal, once.
        if (it->ch.TrySend(sig) == SendResult::kClosed) {
          it = EraseLocked(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& fn : callbacks) fn(sig);
  }

  std::mutex mu_;
  std::vector<Subscription> subs_;
  int refs_[kMaxSignal] = {};
  struct sigaction saved_[kMaxSignal] = {};
  int read_fd_ = -1;
  uint64_t next_callback_id_ = 1;
};

Hub& GetHub() {
  static Hub* hub = new Hub;  // never destroyed: the dispatcher thread uses it until exit
  return *hub;
}

}  // namespace

void Notify(const Channel<int>& ch, std::initializer_list<int> sigs) {
  GetHub().Notify(ch, sigs);
}

void Stop(const Channel<int>& ch) { GetHub().Stop(ch); }

std::pair<Context, CancelFunc> NotifyContext(const Context& parent,
                                             std::initializer_list<int> sigs) {
  auto [ctx, cancel] = WithCancel(parent);
  const uint64_t id = GetHub().Subscribe([cancel](int) { cancel(); }, sigs);
  CancelFunc stop = [cancel, id] {
    cancel();
    GetHub().Unsubscribe(id);
  };
  return {ctx, std::move(stop)};
}

}  // namespace hov::signal
