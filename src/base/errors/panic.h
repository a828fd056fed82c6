// The "fatal error that unwinds": a Go-style panic as a C++ exception.
//
// Code throws Panic for conditions the program treats as bugs (closing a closed channel,
// duplicate registrations, a negative cost). Only the few boundaries that recover (task bodies,
// the CLI entry, a reporter's safe call) catch it; anywhere else it ends the process with
// "panic: <value>" and the stack, exit status 2.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace hov {

class Panic : public std::exception {
 public:
  // Captures the current stack (up to 64 frames), skipping `skip` frames above the caller.
  explicit Panic(std::string value, int skip = 0);

  // The panic value's text (what "%v" of the value gives).
  const std::string& value() const { return value_; }
  const char* what() const noexcept override { return value_.c_str(); }
  // Return addresses captured at construction.
  const std::vector<void*>& pcs() const { return pcs_; }
  // The captured stack as text: for each frame "function(...)\n\tfile:line\n".
  std::string StackText() const;

 private:
  std::string value_;
  std::vector<void*> pcs_;
};

// Throws Panic with `text`.
[[noreturn]] void PanicNow(std::string text);

}  // namespace hov
