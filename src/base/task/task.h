// Tasks: functions running concurrently on their own OS thread.
//
// Go starts fn on a new thread or on an idle one kept from an earlier task (idle threads exit
// after about 30 s), and returns at once. Every task thread carries its name (visible in
// debuggers and /proc, truncated to 15 bytes), a 64 KiB alternate signal stack, and an entry in
// the live-thread registry used for all-thread stack dumps.
//
// An exception escaping a task body is a crash: the panic handler prints "panic: <value>" and
// the stack to stderr and ends the process with status 2.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/functional/any_invocable.h"
#include "base/hook/hook.h"

namespace hov::task {

// Starts fn on a task thread. The thread is named after the task ("task" when unnamed).
void Go(absl::AnyInvocable<void()> fn);
void Go(std::string_view name, absl::AnyInvocable<void()> fn);

// The calling thread's id (the kernel's thread id, cached per thread).
int64_t CurrentID();

// The name of the task running on the calling thread; empty on threads that are not tasks and
// were not registered.
std::string CurrentName();

// Live threads known to the registry: every task thread (idle pooled threads are listed with
// idle set) plus threads that registered themselves.
struct ThreadInfo {
  int64_t tid = 0;
  std::string name;
  bool idle = false;
};
std::vector<ThreadInfo> LiveThreads();

// Registers the calling thread (the main thread, a library's I/O thread) in the registry under
// name; it is removed when the thread exits. Sets the thread name as well.
void RegisterCurrentThread(std::string_view name);

// Sets the OS name of the calling thread (at most 15 bytes are kept).
void SetThreadName(std::string_view name);

// What a task body's escaping exception becomes. `value` is the panic value's text (the
// exception's message), `stack` the stack text (captured where the panic was raised when
// known). The handler must not return; if it does the process still exits with status 2.
using PanicHandler = std::function<void(std::string_view value, std::string_view stack)>;
// Installs a handler until the restorer goes (an empty one stands for the default, which prints
// "panic: <value>\n\n<stack>" to stderr and exits with status 2).
HookRestorer ReplacePanicHandler(PanicHandler handler);
// Runs the installed handler for the exception being handled (call from a catch block); the
// panic boundary of tasks and of other entry points use it.
[[noreturn]] void HandleCurrentException();

// Number of task threads currently alive (running or idle); for tests and diagnostics.
size_t ThreadCount();

}  // namespace hov::task
