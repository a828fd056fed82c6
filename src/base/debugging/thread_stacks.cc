#include "base/debugging/thread_stacks.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "absl/debugging/stacktrace.h"
#include "absl/time/clock.h"
#include "base/debugging/stack_text.h"
#include "base/debugging/stacktrace.h"

namespace hov::debugging {
namespace {

constexpr int kMaxPCs = 128;

// The one outstanding request; the handler of the target thread fills it.
struct Request {
  std::atomic<int64_t> target{0};
  std::atomic<int> depth{-1};  // -1 until the handler is done
  void* pcs[kMaxPCs];
};

Request g_request;
std::mutex g_request_mu;  // one request at a time
std::once_flag g_install_once;

void Handler(int, siginfo_t*, void* ucontext) {
  int saved_errno = errno;
  int64_t self = static_cast<int64_t>(syscall(SYS_gettid));
  // Stale or foreign deliveries (a request that already timed out) are ignored.
  if (g_request.target.load(std::memory_order_acquire) == self) {
    int n = 0;
#if defined(__x86_64__)
    // The interrupted instruction comes first. Stored one past it, like a return address,
    // because symbolisation looks up pc - 1.
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    g_request.pcs[n++] = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP] + 1);
#endif
    // The unwinder steps through the signal frame with the context; skip the handler.
    n += absl::GetStackTraceWithContext(g_request.pcs + n, kMaxPCs - n, 1, ucontext, nullptr);
    g_request.depth.store(n, std::memory_order_release);
  }
  errno = saved_errno;
}

void Install() {
  struct sigaction sa = {};
  sa.sa_sigaction = Handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(StackRequestSignal(), &sa, nullptr);
}

}  // namespace

int StackRequestSignal() { return SIGRTMAX - 2; }

int CaptureThreadPCs(int64_t tid, std::span<void*> out, absl::Duration timeout) {
  if (tid == CurrentThreadId()) return CapturePCsInto(out, 1);
  std::call_once(g_install_once, Install);
  std::lock_guard<std::mutex> lock(g_request_mu);
  g_request.depth.store(-1, std::memory_order_relaxed);
  g_request.target.store(tid, std::memory_order_release);
  if (syscall(SYS_tgkill, getpid(), static_cast<pid_t>(tid), StackRequestSignal()) != 0) {
    g_request.target.store(0, std::memory_order_release);
    return 0;
  }
  absl::Time deadline = absl::Now() + timeout;
  int n = -1;
  while ((n = g_request.depth.load(std::memory_order_acquire)) < 0 && absl::Now() < deadline) {
    absl::SleepFor(absl::Microseconds(50));
  }
  g_request.target.store(0, std::memory_order_release);
  if (n < 0) {
    // The handler may still be running for this request; wait a little for it to finish so the
    // buffer is not reused under it.
    for (int i = 0; i < 200 && g_request.depth.load(std::memory_order_acquire) < 0; ++i) {
      absl::SleepFor(absl::Microseconds(50));
    }
    return 0;
  }
  n = std::min<int>(n, static_cast<int>(out.size()));
  std::copy(g_request.pcs, g_request.pcs + n, out.begin());
  return n;
}

std::vector<int64_t> ListThreadIds() {
  std::vector<int64_t> out;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long long v = std::strtoll(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0') out.push_back(v);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

[[gnu::noinline]] std::string DumpAllThreadStacks(int skip) {
  int64_t self = CurrentThreadId();
  std::string out = CurrentStackText(skip + 1);
  void* pcs[kMaxPCs];
  for (int64_t tid : ListThreadIds()) {
    if (tid == self) continue;
    int n = CaptureThreadPCs(tid, pcs);
    out += ThreadStackText(tid, std::span<void* const>(pcs, n));
  }
  return out;
}

}  // namespace hov::debugging
