#include "base/exit/exit.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/synchronization/mutex.h"

namespace hov::base {
namespace {

ABSL_CONST_INIT absl::Mutex g_mu(absl::kConstInit);
std::vector<std::function<void()>>* g_hooks ABSL_GUARDED_BY(g_mu) = nullptr;
thread_local bool t_exiting = false;

}  // namespace

void RegisterExitHook(std::function<void()> hook) {
  absl::MutexLock lock(&g_mu);
  if (g_hooks == nullptr) g_hooks = new std::vector<std::function<void()>>();
  g_hooks->push_back(std::move(hook));
}

void Exit(int status) {
  if (!t_exiting) {
    t_exiting = true;
    std::vector<std::function<void()>> hooks;
    {
      absl::MutexLock lock(&g_mu);
      if (g_hooks != nullptr) hooks = *g_hooks;
    }
    for (auto& h : hooks) h();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace hov::base
