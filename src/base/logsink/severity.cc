#include "base/logsink/severity.h"

#include "absl/strings/ascii.h"
#include "base/strfmt/strfmt.h"

namespace hov::logsink {
namespace {
constexpr std::string_view kNames[kNumSeverities] = {"INFO", "WARNING", "ERROR", "FATAL"};
}  // namespace

std::string String(Severity s) {
  int v = static_cast<int>(s);
  if (v >= 0 && v < kNumSeverities) return std::string(kNames[v]);
  return Sprintf("logsink.Severity(%d)", v);
}

void FormatValue(strfmt::State& s, Severity sev, char verb) {
  if (verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') {
    s.FormatString(String(sev), static_cast<char32_t>(verb));
  } else {
    s.FormatSigned(static_cast<int>(sev), static_cast<char32_t>(verb));
  }
}

Result<Severity> ParseSeverity(std::string_view text) {
  std::string upper = absl::AsciiStrToUpper(absl::string_view(text.data(), text.size()));
  for (int i = 0; i < kNumSeverities; ++i) {
    if (upper == kNames[i]) return static_cast<Severity>(i);
  }
  return Errorf("logsink: invalid severity %q", upper);
}

}  // namespace hov::logsink
