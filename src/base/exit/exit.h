// The process's exit-hook facility. Modules end the process through Exit, never std::exit:
// static destructors would race with task threads that are still running. Exit runs the
// registered hooks (for example the logger's final flush) and then ends the process at once.
#pragma once

#include <functional>

namespace hov::base {

// Registers a hook that runs on every Exit, also with a non-zero status. Hooks run in the
// order of registration, on the exiting task.
void RegisterExitHook(std::function<void()> hook);

// Runs the exit hooks, flushes the C standard streams and ends the process with `status`.
// A hook that itself calls Exit ends the process at once with the inner status.
[[noreturn]] void Exit(int status);

}  // namespace hov::base
