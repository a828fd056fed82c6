#include "fs/fsutil/symlink.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fs/errors.h"
#include "fs/uri.h"

namespace hov::fs {
namespace {

// Joins two OS path texts and cleans the result; an empty first part is left out.
std::string JoinClean(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  std::string joined(a);
  joined.push_back('/');
  joined.append(b);
  return CleanPath(joined);
}

Result<std::string> ReadLink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return errors::WithStack(OsPathError("readlink", path, errno));
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> ResolveForURI(std::string_view display_path) {
  absl::flat_hash_set<std::string> visited;
  return resolveSymlinkInternal(display_path, visited);
}

// ResolveURI resolves links through this library as soon as it is part of the program.
[[maybe_unused]] const bool kResolverInstalled = (InstallURISymlinkResolver(), true);

}  // namespace

void InstallURISymlinkResolver() { SetResolveSymlinksForURI(&ResolveForURI); }

Result<std::string> resolveSymlinkInternal(std::string_view path,
                                           absl::flat_hash_set<std::string>& visited) {
  const std::string clean = CleanPath(path);
  const bool absolute = clean.starts_with('/');
  if (absolute) {
    // The whole path resolves at once when every part of it exists.
    if (char* real = ::realpath(clean.c_str(), nullptr)) {
      std::string out(real);
      std::free(real);
      return out;
    }
  }
  std::vector<std::string_view> parts;
  for (std::string_view rest = clean;;) {
    const size_t slash = rest.find('/');
    parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string current = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = JoinClean(current, "..");
      continue;
    }
    std::string c = JoinClean(current, part);
    struct stat st;
    if (::lstat(c.c_str(), &st) != 0) {
      // Missing from here on: keep the rest as written.
      for (size_t j = i + 1; j < parts.size(); ++j) {
        if (!parts[j].empty()) c = JoinClean(c, parts[j]);
      }
      return c;
    }
    if (!S_ISLNK(st.st_mode)) {
      current = std::move(c);
      continue;
    }
    if (visited.contains(c)) {
      return errors::Newf("symlink loop detected at %s", errors::Safe(c));
    }
    HOV_ASSIGN_OR_RETURN(std::string target, ReadLink(c));
    if (!target.starts_with('/')) target = JoinClean(current, target);
    visited.insert(c);
    Result<std::string> resolved = resolveSymlinkInternal(target, visited);
    // Only a link met again while it is being resolved is a loop: the same link reached later
    // through another route (an absolute target passing through an earlier link) is not.
    visited.erase(c);
    if (!resolved.ok()) return std::move(resolved).error();
    current = *std::move(resolved);
  }
  return current;
}

}  // namespace hov::fs
