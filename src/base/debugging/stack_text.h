// Text forms of stacks.
//
// The layout is the one the log records and the stack pruning rely on: a header line ending in
// ":", then two lines per frame (function with arguments in parentheses; tab, file:line and the
// offset in the function), and a blank line ending the thread's section. Argument values cannot
// be recovered from optimised C++ frames, so they print as "(...)".
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/debugging/stacktrace.h"
#include "base/hook/hook.h"

namespace hov::debugging {

// "thread <tid> [running]:\n".
std::string ThreadHeader(int64_t tid);

// The demangled name without its parameter list, cv/ref qualifiers and (for templates) return
// type: "void hov::f<int>(int) const" -> "hov::f<int>". Pure text function.
std::string FunctionBaseName(std::string_view demangled);

// Appends the frames of a captured stack, two lines per frame:
//   "<func>(...)\n\t<file>:<line> +0x<offset>\n"
// inlined frames omit the offset; frames without symbol information print "?" / "pc=0x<addr>".
void AppendFramesText(std::span<const Frame> frames, std::string* out);

// Full text for the given return addresses of thread tid: header, frames, blank line.
std::string ThreadStackText(int64_t tid, std::span<void* const> pcs);

// Text of the calling thread's stack, starting at the caller of CurrentStackText plus `skip`
// further frames.
std::string CurrentStackText(int skip = 0);

// The caller's thread id as the kernel knows it (cached per thread).
int64_t CurrentThreadId();

// Every thread's stack. Without a provider this walks the threads of the process
// (DumpAllThreadStacks); the task registry, which sits above this library and knows task
// names and idle threads, may install a provider of its own.
// A provider stays until its restorer goes; an empty one stands for the walk.
using AllThreadsStackProvider = std::function<std::string()>;
HookRestorer ReplaceAllThreadsStackProvider(AllThreadsStackProvider fn);
std::string AllThreadsStackText();

// Function, file and line of the call site in the function that called CallerFrame (skip = 0),
// or `skip` frames further up. When that code was inlined, the innermost inlined function is
// the one reported.
Frame CallerFrame(int skip = 0);

}  // namespace hov::debugging
