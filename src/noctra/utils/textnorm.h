// Small pure functions on UTF-8 text used when building model input and names.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace hov::noctra::utils {

// Drops characters that are neither graphic nor white space (controls, format characters such
// as zero-width spaces and the byte-order mark, private-use and unassigned code points). An
// invalid byte becomes U+FFFD.
std::string RemoveInvisibleUnicode(std::string_view text);

// Runs of characters outside ASCII letters and digits become one "_", the result is lowered and
// "_" trimmed from both ends: "Hello, World!" gives "hello_world".
std::string ToSnakeCase(std::string_view text);

// Numbers every line "N: line", the first line getting start_line + 1.
std::string InsertLineNumbers(std::string_view text, int start_line);

// "" for none, the constraint itself for one, "(a OR b ...)" for several.
std::string OrConstraints(std::span<const std::string> constraints);

// Rewrites the Arabic letters of words that mix Hebrew and Arabic letters into Hebrew ones.
// Text without both scripts is returned unchanged.
std::string NormalizeMixedHebrewArabicTokens(std::string_view text);

}  // namespace hov::noctra::utils
