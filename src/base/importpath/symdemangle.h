#pragma once

// Decoders for the symbol names an alternative compiler toolchain gives to functions, so that
// module paths read the same whichever toolchain built the code. Pure text functions.

#include <string>
#include <string_view>

namespace hov::symdemangle {

// "velmar3_1..." -> V3Demangle, "velmar3..z2f..." -> V2Demangle, else every "_" becomes "/".
std::string DemanglePackagePath(std::string_view text);

// Escape-by-underscore scheme: "_0" ".", "_1" "/", "_x41" "A", ... Malformed input comes back
// unchanged.
std::string V3Demangle(std::string_view text);

// Escape-by-double-dot scheme: "..z2f" "/", "..u00e9" "é", "..U0001F600" ... Malformed escapes
// give the input unchanged; ".." starting no escape is copied.
std::string V2Demangle(std::string_view text);

}  // namespace hov::symdemangle
