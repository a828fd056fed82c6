// Per-file verbosity rules ("vmodule") and backtrace points ("log_backtrace_at"): their syntax,
// the glob matcher, and the process-wide state behind V.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"

namespace hov::log {

using Level = int32_t;

// Glob match where "*" matches any run of bytes (including "/" and none), "?" exactly one byte,
// and every other byte ("[", "]" and backslash included) only itself.
bool FilepathMatchNativeCompatible(std::string_view pattern, std::string_view name);

struct ModulePat {
  std::string pattern;
  bool literal = false;  // no glob or escape characters: compared for equality
  bool full = false;     // contains "/": matched against the full path, else the base name
  Level level = 0;

  // `full_path` is "velmar3/" + the source path without extension; `base` its last element.
  bool Match(std::string_view full_path, std::string_view base) const;
};

// Parses "pattern=N,pattern=N" (empty items skipped); any bad item fails the whole value.
Result<std::vector<ModulePat>> ParseVModule(std::string_view value);

// "velmar3/" + source path without its extension, as matched by patterns containing "/".
std::string VModuleFullPath(std::string_view source_path);

struct TraceLocation {
  std::string file;  // a base name such as "server.cc"
  int line = 0;

  std::string String() const;
};

// Parses "file.ext:N,file.ext:N" (empty items skipped); the first bad item's error is returned.
Result<std::vector<TraceLocation>> ParseTraceLocations(std::string_view value);

namespace internal {
// Hot-path state read by V without a lock.
inline constinit std::atomic<int32_t> g_v{0};
inline constinit std::atomic<int32_t> g_module_length{0};
inline constinit std::atomic<int32_t> g_locs_len{0};
}  // namespace internal

// Process-wide verbosity settings (the values of "v" and "vmodule").
Level GetV();
void SetV(Level v);
Error SetVModule(std::string_view value);
std::string VModuleString();

// The answer of V for a call site when per-file rules are set (cached per call site).
bool VEnabledSlow(Level level, const char* file, uint32_t line);

// Backtrace points (the value of "log_backtrace_at").
Error SetTraceLocations(std::string_view value);
std::string TraceLocationsString();
// True when a backtrace point names this line of a file with this base name.
bool MatchTraceLocation(std::string_view file, int line);

}  // namespace hov::log
