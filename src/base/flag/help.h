#pragma once

// Usage texts and the built-in help flags of every flag set.

#include <string>
#include <string_view>

#include "base/flag/flag.h"

namespace hov::flag {

// The usage of a set: for the command-line set the process-wide usage function; for others the
// set's Usage when present, else its default usage.
void RunUsage(FlagSet& fs);

// Answers "-help" (with or without a pattern) and "-helpshort": lists the flags the first
// matching filter (important, name, module, usage) passes, or reports that none match. Always
// ends the process with status 2.
[[noreturn]] void Help(FlagSet& fs, bool has_pattern, std::string_view pattern);

// The default process-wide usage function: "Usage of <program>:" on standard error, then the
// command-line set's flags passing its print filter (the entry module's flags outside a help
// request).
void DefaultCommandLineUsage();

// Text escaped for the XML help listing.
std::string XMLEscape(std::string_view s);

}  // namespace hov::flag
