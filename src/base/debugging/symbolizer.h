// The replaceable symboliser behind SymbolizePCs.
//
// The default reads DWARF of the running process through libdw. A component that has a better
// source of names (for example a crash reporter with its own symbol files) installs its own.
#pragma once

#include <span>
#include <vector>

#include "base/debugging/stacktrace.h"

namespace hov::debugging {

// Maps return addresses to frames, exactly as SymbolizePCs documents.
using SymbolizerFn = std::vector<Frame> (*)(std::span<void* const> pcs);

// The built-in libdw symboliser.
std::vector<Frame> DefaultSymbolizer(std::span<void* const> pcs);

// Installs fn (nullptr = the default) and returns the one it replaces, so callers can put it
// back. Safe to call while other threads symbolise.
SymbolizerFn ReplaceSymbolizer(SymbolizerFn fn);

}  // namespace hov::debugging
