// The stream-editor compiler: turns script text into the command lists the engine runs.
#pragma once

#include <cstdint>
#include <span>

#include "base/errors/errors.h"
#include "noctra/utils/sed/command.h"

namespace hov::sed {

// Memory bounds on the regular expressions of one script, which a model writes: a few short
// lines such as `s/\pL{400}N//` would otherwise compile to gigabytes of program.
// The most one expression may use (RE2's max_mem: its program plus its matching caches). Real
// edits need kilobytes; this refuses counted repeats of large classes in a few milliseconds.
inline constexpr int64_t kMaxRegexMemory = 2 << 20;
// The most all compiled programs of one script may take together, counted as the programs'
// sizes at kRegexBytesPerInstruction each.
inline constexpr int64_t kMaxScriptRegexMemory = 32 << 20;
inline constexpr int64_t kRegexBytesPerInstruction = 16;

// What the expressions compiled so far have taken of the script-wide memory bound; one value
// spans every compilation of the same script.
struct RegexMemoryBudget {
  int64_t left = kMaxScriptRegexMemory;
};

// Compiles all sources as one script (line numbers run on across sources) and resolves the
// branch labels. With basic_syntax, regular expressions are written in basic syntax and the
// text of a, i and c undergoes escape processing. Stops at the first error; no partial list.
// The expressions' memory is charged to *budget (a fresh one when null).
Result<CommandList> CompileWithOptions(std::span<const ScriptSource> sources, bool basic_syntax,
                                       RegexMemoryBudget* budget = nullptr);

}  // namespace hov::sed
