// Build information stamped into the executable, normalised at start and formatted for version
// output and log file headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "absl/time/time.h"

namespace hov::build {

// The program's version: the embedded version text with surrounding white space removed.
std::string_view Version();

// Every stamped value, trimmed, with empty values replaced by their defaults.
struct Info {
  std::string build_location;      // user@host:directory; "redacted@redacted:."
  std::string build_tool;          // "unknown"
  std::string build_directory;     // "."
  std::string build_host;          // "redacted"
  std::string build_label;         // ""
  std::string client_name;         // "redacted"
  std::string Timestamp;          // decimal seconds since 1970; "0"
  std::string Changelist;         // ""
  std::string client_state;        // "1" clean, "0" modified; "unknown"
  std::string rodez_path;          // "redacted"
  std::string Target;             // "unknown"
  std::string build_config;        // "unknown"
  std::string build_id;            // "unknown"
  std::string pgo_profile;         // "unknown"
  std::string proto_overrides;     // "unknown"
  std::string link_variant;        // "unknown"
  std::string toolchain_target;    // "unknown"
  std::string toolchain_experiments;  // "unknown"
  std::string workspace_snapshot;  // "unknown"
  std::string workspace_value1;    // "unknown"
  std::string workspace_value2;    // "unknown"
  std::string workspace_value3;    // "unknown"
  std::string revision_location;   // "unknown"
  std::string Marker;             // "0"
  std::string baseline_changelist;  // ""
};

// Constants of the build.
std::string_view Compiler();          // compiler kind
std::string_view ToolchainVersion();
inline constexpr std::string_view kOS = "linux";
inline constexpr std::string_view kArch = "amd64";

// Trims every value and replaces empty ones with their defaults.
Info Normalize(Info raw);

// The normalised stamps of this executable (normalised once, on first use).
const Info& Stamped();

// The build time as decimal seconds since 1970 (0 when it does not parse).
int64_t TimeSeconds(const Info& info = Stamped());
// The build time in the local zone.
absl::Time Time(const Info& info = Stamped());
// The build time in America/Los_Angeles (local zone if that cannot be loaded), e.g.
// "Nov  2 2026 14:01:11 -0800".
std::string TimePST(const Info& info = Stamped());
// "changelist %d %sin a %s client based on %s%s".
std::string ClientInfo(const Info& info = Stamped());
// Several lines, each starting with `prefix`, describing the build.
std::string Summary(std::string_view prefix, const Info& info = Stamped());

}  // namespace hov::build
