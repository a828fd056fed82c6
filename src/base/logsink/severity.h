// Record severities shared by every log front door and sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors/errors.h"
#include "base/strfmt/state.h"

namespace hov::logsink {

enum class Severity : int8_t { kInfo = 0, kWarning = 1, kError = 2, kFatal = 3 };

inline constexpr int kNumSeverities = 4;

// The one-letter tag written at the start of each line ("I", "W", "E", "F").
inline char SeverityLetter(Severity s) {
  return "IWEF?"[static_cast<uint8_t>(s) < 4 ? static_cast<uint8_t>(s) : 4];
}

// "INFO", "WARNING", "ERROR", "FATAL"; other values print as "logsink.Severity(<n>)".
std::string String(Severity s);

// %v, %s and %q print the name; numeric verbs the number.
void FormatValue(strfmt::State& s, Severity sev, char verb);

// Upper-cases `text` and compares it with the four names.
Result<Severity> ParseSeverity(std::string_view text);

}  // namespace hov::logsink
