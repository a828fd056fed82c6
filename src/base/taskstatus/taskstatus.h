#pragma once

// The task-status hook: one replaceable operation that publishes a short status text for the
// running task (a supervisor may show it). The flag parser calls it with the error text before it
// ends the process on a flag error. By default it does nothing.

#include <functional>
#include <string_view>

#include "base/hook/hook.h"

namespace hov::taskstatus {

using StatusHook = std::function<void(std::string_view text)>;

// Installs `hook` (an empty one restores the do-nothing default) until the restorer goes.
HookRestorer ReplaceHook(StatusHook hook);

// Calls the installed hook.
void SetStatus(std::string_view text);

}  // namespace hov::taskstatus
