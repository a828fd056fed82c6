#include "base/errors/panic.h"

#include "base/debugging/stacktrace.h"
#include "base/strfmt/strfmt.h"

namespace hov {

Panic::Panic(std::string value, int skip)
    : value_(std::move(value)), pcs_(debugging::CapturePCs(skip + 1, 64)) {}

std::string Panic::StackText() const {
  std::string out;
  for (const debugging::Frame& f : debugging::SymbolizePCs(pcs_)) {
    out += f.function.empty() ? Sprintf("0x%x", f.pc) : f.function;
    out += "(...)\n\t";
    out += f.file.empty() ? std::string("?") : f.file;
    out += Sprintf(":%d\n", f.line);
  }
  return out;
}

void PanicNow(std::string text) { throw Panic(std::move(text), 1); }

}  // namespace hov
