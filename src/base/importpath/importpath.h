#pragma once

// Names of the code that defines something (a flag, most of all): the module path of the
// defining source file and a clean function name. The flag registry records both per flag; the
// module path decides whether a flag belongs to the entry module ("main").
//
// Module paths come from `std::source_location`: the repository-relative directory of the file
// (the build maps the checkout root away, so paths read "src/base/log"). The entry module's
// directory reads "main". The frame-name rules below work on function-name texts of the form
// "module/path.Function"; they are what callers use when all they have is such a name.

#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "base/hook/hook.h"

namespace hov::importpath {

// Repository-relative directory of the entry module's sources.
inline constexpr std::string_view kDefaultMainModuleDir = "src/cmd/cli";

// The module path of the code at `loc`: the directory of its file, or "main" for the entry
// module's directory (and directories below it, as "main.<rest>" would not be a path).
std::string ImportPath(const std::source_location& loc = std::source_location::current());

// The full function name at `loc`: module path, ".", unqualified function name. Code that runs
// while the process starts (namespace-scope initialisers) is named "init", as module
// initialisers are.
std::string FunctionName(const std::source_location& loc = std::source_location::current());

// Module path of a directory as ImportPath maps it ("main" for the entry module's directory).
std::string ModulePathOfDir(std::string_view dir);

// The unqualified function name inside a compiler's pretty function text
// ("void hov::cli::DeclareFlags()" -> "DeclareFlags"); "init" for static initialisers and for
// an empty text.
std::string UnqualifiedFunctionName(std::string_view pretty);

// Lets tests (and nothing else) treat another directory as the entry module's until the restorer
// goes.
HookRestorer ReplaceMainModuleDirForTesting(std::string_view dir);

// --- Rules over frame function names ---------------------------------------------------------

// True for names an alternative toolchain gives its functions.
bool IsAlternativeToolchainName(std::string_view name);

// The fixed symbol of the alternative toolchain's entry-module initialiser.
inline constexpr std::string_view kAlternativeMainInit = "__velmar3_main_init";

// Module path from up to five frame function names, innermost first ("???" when empty).
std::string ImportPathOfFrames(std::span<const std::string_view> frames);

// Full function name from the same frames, with every ".." replaced by ".".
std::string FunctionNameOfFrames(std::span<const std::string_view> frames);

}  // namespace hov::importpath
