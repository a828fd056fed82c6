#include "base/exec/executable.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors/os_errors.h"

namespace hov::exec {

std::string_view TrimDeletedSuffix(std::string_view link) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (link.size() > kDeleted.size() && link.ends_with(kDeleted)) {
    link.remove_suffix(kDeleted.size());
  }
  return link;
}

Result<std::string> Executable() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf));
  if (n < 0) return NewPathError("readlink", "/proc/self/exe", Errno(errno));
  return std::string(TrimDeletedSuffix(std::string_view(buf, static_cast<size_t>(n))));
}

}  // namespace hov::exec
