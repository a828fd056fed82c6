#include "base/logdebug/logdebug.h"

#include <string>
#include <utility>

#include "base/hook/hook.h"
#include "base/errors/panic.h"

namespace hov::logdebug {
namespace {

void InitialHook(std::string_view message) { PanicNow(std::string(message)); }

// Built on first use and never destroyed, so a failure during exit still finds it.
Hook<void(std::string_view)>& Slot() {
  static auto* hook = new Hook<void(std::string_view)>(FatalHook(&InitialHook));
  return *hook;
}

}  // namespace

HookRestorer ReplaceFatalHook(FatalHook hook) {
  return Slot().Replace(hook ? std::move(hook) : FatalHook(&InitialHook));
}

void Fatal(std::string_view message) { Slot()(message); }

}  // namespace hov::logdebug
