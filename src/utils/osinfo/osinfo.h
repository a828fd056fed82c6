#pragma once

// The machine the program runs on and the user running it, as named to the
// model and to terminal sessions.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/hook/hook.h"

namespace hov::utils {

struct UnixOsVersion {
  std::string Os, Arch, Release, Version, Machine, Nodename, Sysname;
};
struct MacOsVersion {
  std::string Os, Arch, Release, Version, Machine, Nodename, Sysname, product_version;
};
struct WindowsOsVersion {
  std::string Os, Arch, Version, product_name;
  uint64_t major_version_number = 0;
  uint64_t minor_version_number = 0;
  std::string Build;
};
struct GenericOsVersion {
  std::string Os, Arch;
};

using OsVersion = std::variant<UnixOsVersion, MacOsVersion, WindowsOsVersion, GenericOsVersion>;

// The build's names for its system and processor ("linux", "amd64").
const char* BuildOs();
const char* BuildArch();

// Worked out once per process on first use, then shared read-only.
const OsVersion& GetOsVersion();
// The detection itself (uname on Linux).
OsVersion GetOsVersionInternal();
OsVersion GetOsVersionUnix();

// "linux", "mac", "windows", a generic record's Os, or "unknown".
std::string GetFriendlyOsString(const OsVersion& v);
std::string GetFriendlyOsString();

// USER when non-empty, else the system's name of the current user, else "".
std::string GetUsername();

// Whether the connected client's IDE name is exactly "vostra". The client
// metadata lives in the language server, above this package; the server
// installs its reader with ReplaceIdeNameSource.
bool IsVostra();
using IdeNameSource = std::function<std::optional<std::string>()>;
HookRestorer ReplaceIdeNameSource(IdeNameSource source);

}  // namespace hov::utils
