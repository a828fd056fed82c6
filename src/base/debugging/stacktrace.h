// Program-counter capture and symbolisation.
//
// Capture is cheap (frame-pointer walk via absl); turning PCs into function names and file:line
// is expensive and done only when a stack is actually rendered. Errors keep raw PCs and render
// them lazily, so this library must not depend on the error or formatting libraries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hov::debugging {

// One symbolised frame. A single PC may expand to several frames when calls were inlined: the
// innermost inlined function comes first and has `inlined` set; the last frame for a PC is the
// real (outlined) function.
struct Frame {
  uintptr_t pc = 0;
  std::string function;  // demangled; empty when unknown
  std::string file;      // as recorded in debug info (repo-relative for our own code)
  int line = 0;          // 0 when unknown
  bool inlined = false;
  uintptr_t entry = 0;   // start address of the outlined function, 0 when unknown
};

// Captures up to max_depth return addresses of the caller of CapturePCs, skipping `skip`
// further frames (skip = 0: the first PC is in the function that called CapturePCs).
std::vector<void*> CapturePCs(int skip = 0, int max_depth = 64);

// Same, into a caller-owned buffer (no allocation; usable from signal handlers). Returns the
// number of PCs stored.
int CapturePCsInto(std::span<void*> out, int skip = 0);

// Symbolises return addresses as captured by CapturePCs. Return addresses point after the call
// instruction, so lookups use pc-1 to land on the call's own line.
std::vector<Frame> SymbolizePCs(std::span<void* const> pcs);

// Symbolises one exact code address (not a return address: no -1 adjustment).
std::vector<Frame> SymbolizeAddress(uintptr_t addr);

}  // namespace hov::debugging
