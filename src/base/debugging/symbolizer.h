// The replaceable symboliser behind SymbolizePCs.
//
// The default reads DWARF of the running process through libdw. A component that has a better
// source of names (for example a crash reporter with its own symbol files) installs its own.
#pragma once

#include <span>
#include <vector>

#include <functional>

#include "base/debugging/stacktrace.h"
#include "base/hook/hook.h"

namespace hov::debugging {

// Maps return addresses to frames, exactly as SymbolizePCs documents.
using SymbolizerFn = std::function<std::vector<Frame>(std::span<void* const> pcs)>;

// The built-in libdw symboliser.
std::vector<Frame> DefaultSymbolizer(std::span<void* const> pcs);

// Installs fn (empty = the default) until the restorer goes. Safe to call while other threads
// symbolise.
HookRestorer ReplaceSymbolizer(SymbolizerFn fn);

}  // namespace hov::debugging
