#include "utils/osinfo/osinfo.h"

#include <errno.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors/errors.h"
#include "base/log/log.h"

namespace hov::utils {
namespace {

std::string Field(const char* f, size_t cap) { return std::string(f, strnlen(f, cap)); }

// Unset until the language server installs its reader.
constinit Hook<std::optional<std::string>()> g_ide_source;

}  // namespace

const char* BuildOs() { return "linux"; }

const char* BuildArch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return "unknown";
#endif
}

OsVersion GetOsVersionUnix() {
  struct utsname u;
  if (uname(&u) != 0) {
    Error err = Errno(errno);
    log::Errorf("Error getting internal OS version: %v", err);
    return GenericOsVersion{BuildOs(), BuildArch()};
  }
  return UnixOsVersion{BuildOs(),
                       BuildArch(),
                       Field(u.release, sizeof u.release),
                       Field(u.version, sizeof u.version),
                       Field(u.machine, sizeof u.machine),
                       Field(u.nodename, sizeof u.nodename),
                       Field(u.sysname, sizeof u.sysname)};
}

OsVersion GetOsVersionInternal() { return GetOsVersionUnix(); }

const OsVersion& GetOsVersion() {
  // Never destroyed: task threads may still read it while the process exits.
  static const OsVersion* version = new OsVersion(GetOsVersionInternal());
  return *version;
}

std::string GetFriendlyOsString(const OsVersion& v) {
  struct Visitor {
    std::string operator()(const UnixOsVersion&) const { return "linux"; }
    std::string operator()(const MacOsVersion&) const { return "mac"; }
    std::string operator()(const WindowsOsVersion&) const { return "windows"; }
    std::string operator()(const GenericOsVersion& g) const { return g.Os; }
  };
  return std::visit(Visitor{}, v);
}

std::string GetFriendlyOsString() { return GetFriendlyOsString(GetOsVersion()); }

std::string GetUsername() {
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "";
}

HookRestorer ReplaceIdeNameSource(IdeNameSource source) {
  return g_ide_source.Replace(std::move(source));
}

bool IsVostra() {
  if (!g_ide_source.IsSet()) return false;
  std::optional<std::string> name = g_ide_source();
  return name.has_value() && *name == "vostra";
}

}  // namespace hov::utils
