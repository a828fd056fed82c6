// Stacks of other threads of this process, for all-thread dumps (fatal errors, debug pages).
//
// A thread's return addresses are collected by the thread itself in a signal handler (the
// signal is SIGRTMAX - 2, reserved for this; the handler runs on the alternate stack when the
// thread has one). A thread that blocks the signal, or does not answer within the timeout,
// yields no PCs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "absl/time/time.h"

namespace hov::debugging {

// The signal used to ask a thread for its stack.
int StackRequestSignal();

// Collects the return addresses of thread `tid` of this process into out. Returns how many
// were stored; 0 when the thread did not answer (gone, signal blocked, timeout). For the
// calling thread it captures directly. Requests are serialised process-wide.
int CaptureThreadPCs(int64_t tid, std::span<void*> out,
                     absl::Duration timeout = absl::Milliseconds(200));

// Ids of the threads of this process (from /proc/self/task), ascending.
std::vector<int64_t> ListThreadIds();

// The text of every thread's stack, the calling thread first (from its caller, plus `skip`
// frames), each in the ThreadStackText form (header, frames, blank line). This is the default
// behind AllThreadsStackText.
std::string DumpAllThreadStacks(int skip = 0);

}  // namespace hov::debugging
