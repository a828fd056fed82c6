#include "base/logdebug/logdebug.h"

#include <atomic>
#include <string>

#include "base/errors/panic.h"

namespace hov::logdebug {
namespace {

void InitialHook(std::string_view message) { PanicNow(std::string(message)); }

std::atomic<FatalHook> g_hook{&InitialHook};

}  // namespace

FatalHook SetFatalHook(FatalHook hook) {
  return g_hook.exchange(hook != nullptr ? hook : &InitialHook);
}

void Fatal(std::string_view message) { g_hook.load(std::memory_order_acquire)(message); }

}  // namespace hov::logdebug
