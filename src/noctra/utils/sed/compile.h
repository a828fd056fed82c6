// The stream-editor compiler: turns script text into the command lists the engine runs.
#pragma once

#include <span>

#include "base/errors/errors.h"
#include "noctra/utils/sed/command.h"

namespace hov::sed {

// Compiles all sources as one script (line numbers run on across sources) and resolves the
// branch labels. With basic_syntax, regular expressions are written in basic syntax and the
// text of a, i and c undergoes escape processing. Stops at the first error; no partial list.
Result<CommandList> CompileWithOptions(std::span<const ScriptSource> sources, bool basic_syntax);

}  // namespace hov::sed
