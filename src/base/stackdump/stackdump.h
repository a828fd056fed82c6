// Captures of the calling task's stack, as text and as code addresses, with the frames of the
// capturing code removed. The logger attaches them to fatal records and to records logged at
// backtrace points; detached tasks keep the text form of their creator's stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hov::stackdump {

// A stack as text (header line, two lines per frame, blank line) and as the code addresses of
// the same frames. Argument values cannot be recovered from optimised frames and print "(...)".
struct ArgStack {
  std::string Text;
  std::vector<uintptr_t> PC;

  const std::string& String() const { return Text; }
};

// A stack as code addresses only; String() renders it (see stackdump.cc).
struct Stack {
  std::vector<uintptr_t> PC;

  std::string String() const;
};

// The calling task's stack text, headed by its header line, starting at the caller of
// CallerText plus `skip` further frames.
std::string CallerText(int skip);

// Return addresses of the calling task's stack, starting at the caller of CallerPC plus `skip`.
std::vector<uintptr_t> CallerPC(int skip);

// Text and addresses covering the frames CallerText(skip) and CallerPC(skip) would give.
ArgStack CallerWithArgs(int skip);

// Keeps the header line of `text` and drops the next `frames` frames (two lines each), stopping
// early at the end of the text or at an empty line. Text without a newline comes back unchanged.
std::string PruneFrames(std::string_view text, int frames);

}  // namespace hov::stackdump
