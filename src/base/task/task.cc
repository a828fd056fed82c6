#include "base/task/task.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/debugging/stack_text.h"
#include "base/errors/panic.h"

namespace hov::task {
namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr size_t kAltStackSize = 64 * 1024;

// ---- live-thread registry ----

struct Registry {
  std::mutex mu;
  absl::flat_hash_map<int64_t, ThreadInfo> threads;  // guarded by mu
};

Registry& GetRegistry() {
  static Registry* r = new Registry;  // never destroyed: threads may outlive static teardown
  return *r;
}

void RegistrySet(int64_t tid, std::string_view name, bool idle) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  ThreadInfo& info = r.threads[tid];
  info.tid = tid;
  info.name.assign(name.data(), name.size());
  info.idle = idle;
}

void RegistryErase(int64_t tid) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.threads.erase(tid);
}

// Per-thread state: the task name and the registry entry, dropped when the thread exits.
struct ThreadSlot {
  std::string name;
  bool registered = false;
  ~ThreadSlot() {
    if (registered) RegistryErase(debugging::CurrentThreadId());
  }
};
thread_local ThreadSlot t_slot;

// ---- alternate signal stack ----

// Installed for the life of a task thread so that crash handlers running with SA_ONSTACK work
// even when the fault is a stack overflow.
class AltStack {
 public:
  AltStack() {
    mem_ = static_cast<char*>(std::malloc(kAltStackSize));
    if (mem_ == nullptr) return;
    stack_t ss{};
    ss.ss_sp = mem_;
    ss.ss_size = kAltStackSize;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) {
      std::free(mem_);
      mem_ = nullptr;
    }
  }
  ~AltStack() {
    if (mem_ == nullptr) return;
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    std::free(mem_);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  char* mem_ = nullptr;
};

// ---- the pool behind Go ----

struct Worker {
  std::condition_variable cv;
  absl::AnyInvocable<void()> fn;  // guarded by Pool::mu
  std::string name;               // guarded by Pool::mu
  bool has_work = false;          // guarded by Pool::mu
};

struct Pool {
  std::mutex mu;
  std::vector<Worker*> idle;  // most recently idle last
  size_t threads = 0;
};

Pool& GetPool() {
  static Pool* p = new Pool;
  return *p;
}

void RunBody(absl::AnyInvocable<void()>& fn) {
  try {
    fn();
  } catch (...) {
    HandleCurrentException();
  }
}

void WorkerMain(Worker* w) {
  AltStack alt_stack;
  const int64_t tid = debugging::CurrentThreadId();
  Pool& pool = GetPool();
  std::unique_lock<std::mutex> lock(pool.mu);
  for (;;) {
    absl::AnyInvocable<void()> fn = std::move(w->fn);
    std::string name = std::move(w->name);
    w->has_work = false;
    lock.unlock();

    SetThreadName(name);
    t_slot.name = name;
    t_slot.registered = true;
    RegistrySet(tid, name, /*idle=*/false);
    RunBody(fn);
    fn = nullptr;  // captures are destroyed on the task, before it is offered again
    RegistrySet(tid, name, /*idle=*/true);
    t_slot.name.clear();

    lock.lock();
    pool.idle.push_back(w);
    const bool got_work =
        w->cv.wait_for(lock, kIdleTimeout, [w] { return w->has_work; });
    if (!got_work) {
      // Still idle after the timeout, and still in the idle list since only Go removes
      // workers from it (under the lock, together with setting has_work).
      for (auto it = pool.idle.begin(); it != pool.idle.end(); ++it) {
        if (*it == w) {
          pool.idle.erase(it);
          break;
        }
      }
      --pool.threads;
      lock.unlock();
      delete w;
      return;  // t_slot's destructor drops the registry entry
    }
  }
}

// ---- panics ----

[[noreturn]] void DefaultPanicHandler(std::string_view value, std::string_view stack) {
  std::string text = "panic: ";
  text.append(value);
  text.append("\n\n");
  text.append(stack);
  if (text.back() != '\n') text.push_back('\n');
  fflush(stdout);
  fflush(stderr);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  _exit(2);
}

// Unset: the default handler.
constinit Hook<void(std::string_view, std::string_view)> g_panic_handler;

void RunPanicHandler(std::string_view value, std::string_view stack) {
  if (g_panic_handler.IsSet()) {
    g_panic_handler(value, stack);
  } else {
    DefaultPanicHandler(value, stack);
  }
}

}  // namespace

void Go(absl::AnyInvocable<void()> fn) { Go("task", std::move(fn)); }

void Go(std::string_view name, absl::AnyInvocable<void()> fn) {
  Pool& pool = GetPool();
  std::unique_lock<std::mutex> lock(pool.mu);
  if (!pool.idle.empty()) {
    Worker* w = pool.idle.back();
    pool.idle.pop_back();
    w->fn = std::move(fn);
    w->name.assign(name.data(), name.size());
    w->has_work = true;
    w->cv.notify_one();
    return;
  }
  auto* w = new Worker;
  w->fn = std::move(fn);
  w->name.assign(name.data(), name.size());
  w->has_work = true;
  ++pool.threads;
  lock.unlock();
  try {
    std::thread(WorkerMain, w).detach();
  } catch (const std::system_error& e) {
    // Out of threads: nothing sensible can continue.
    lock.lock();
    --pool.threads;
    lock.unlock();
    std::string msg = "task: cannot start thread: ";
    msg += e.what();
    RunPanicHandler(msg, debugging::CurrentStackText());
    _exit(2);
  }
}

int64_t CurrentID() { return debugging::CurrentThreadId(); }

std::string CurrentName() { return t_slot.name; }

std::vector<ThreadInfo> LiveThreads() {
  Registry& r = GetRegistry();
  std::vector<ThreadInfo> out;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    out.reserve(r.threads.size());
    for (const auto& [tid, info] : r.threads) out.push_back(info);
  }
  std::sort(out.begin(), out.end(),
            [](const ThreadInfo& a, const ThreadInfo& b) { return a.tid < b.tid; });
  return out;
}

void RegisterCurrentThread(std::string_view name) {
  SetThreadName(name);
  t_slot.name.assign(name.data(), name.size());
  t_slot.registered = true;
  RegistrySet(debugging::CurrentThreadId(), name, /*idle=*/false);
}

void SetThreadName(std::string_view name) {
  char buf[16];
  size_t n = std::min(name.size(), sizeof(buf) - 1);
  std::memcpy(buf, name.data(), n);
  buf[n] = '\0';
  pthread_setname_np(pthread_self(), buf);
}

HookRestorer ReplacePanicHandler(PanicHandler handler) {
  return g_panic_handler.Replace(std::move(handler));
}

void HandleCurrentException() {
  std::string value;
  std::string stack;
  try {
    throw;
  } catch (const Panic& p) {
    value = p.value();
    stack = debugging::ThreadHeader(debugging::CurrentThreadId()) + p.StackText();
  } catch (const std::exception& e) {
    value = e.what();
  } catch (...) {
    value = "unknown exception";
  }
  if (stack.empty()) stack = debugging::CurrentStackText();
  RunPanicHandler(value, stack);
  DefaultPanicHandler(value, stack);  // a handler that returns still ends the process
}

size_t ThreadCount() {
  Pool& pool = GetPool();
  std::lock_guard<std::mutex> lock(pool.mu);
  return pool.threads;
}

}  // namespace hov::task
