// The fatal-error hook for internal consistency failures of the protobuf runtime. Until the
// logger starts, a failure raises a fatal error that unwinds; the logger then installs its
// Fatalf, so such failures become FATAL records and abort the process. The runtime's own log
// handler is installed by the schema utilities (the code that links the runtime), which route
// its FATAL messages here; keeping that out of the logger keeps the runtime out of programs
// that only log.
#pragma once

#include <functional>
#include <string_view>

#include "base/hook/hook.h"

namespace hov::logdebug {

using FatalHook = std::function<void(std::string_view message)>;

// Installs the hook (an empty one stands for the initial hook) until the restorer goes.
HookRestorer ReplaceFatalHook(FatalHook hook);

// Calls the current hook with the message.
void Fatal(std::string_view message);

}  // namespace hov::logdebug
