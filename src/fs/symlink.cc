#include "fs/symlink.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fs/errors.h"
#include "fs/uri.h"

namespace hov::fs {
namespace {

// The parent of a resolved path. No component of it is a link, so going up by text is what the
// operating system does too (which is not so for a path that may still hold links).
std::string Parent(const std::string& resolved) {
  if (resolved.empty()) return "..";
  if (resolved == ".." || resolved.ends_with("/..")) return resolved + "/..";
  const size_t slash = resolved.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return resolved.substr(0, slash);
}

std::string Child(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (!out.ends_with('/')) out.push_back('/');
  out.append(name);
  return out;
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::string_view rest = path;;) {
    const size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return parts;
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

// Walks `path` from the resolved directory `current` component by component, as the operating
// system does: a link's target is walked in turn before the next component, and ".." goes up
// from where the walk has got to. Cleaning a target as text first would be wrong: "esc/../x"
// with esc -> /elsewhere/sub names /elsewhere/x, not ./x.
Result<std::string> ResolveFrom(std::string current, std::string_view path,
                                absl::flat_hash_set<std::string>& visited) {
  const std::vector<std::string_view> parts = Components(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part == "..") {
      current = Parent(current);
      continue;
    }
    std::string c = Child(current, part);
    struct stat st;
    if (::lstat(c.c_str(), &st) != 0) {
      // Missing from here on: keep the rest as written.
      for (size_t j = i + 1; j < parts.size(); ++j) c = Child(c, parts[j]);
      return CleanPath(c);
    }
    if (!S_ISLNK(st.st_mode)) {
      current = std::move(c);
      continue;
    }
    if (visited.contains(c)) {
      return errors::Newf("symlink loop detected at %s", errors::Safe(c));
    }
    HOV_ASSIGN_OR_RETURN(std::string target, ReadLink(c));
    visited.insert(c);
    Result<std::string> resolved =
        ResolveFrom(target.starts_with('/') ? "/" : current, target, visited);
    // Only a link met again while it is being resolved is a loop: the same link reached later
    // through another route (an absolute target passing through an earlier link) is not.
    visited.erase(c);
    if (!resolved.ok()) return std::move(resolved).error();
    current = *std::move(resolved);
  }
  return current.empty() ? std::string(".") : current;
}

}  // namespace

Result<std::string> resolveSymlinkInternal(std::string_view path,
                                           absl::flat_hash_set<std::string>& visited) {
  const bool absolute = path.starts_with('/');
  if (absolute) {
    // The whole path resolves at once when every part of it exists.
    const std::string text(path);
    if (char* real = ::realpath(text.c_str(), nullptr)) {
      std::string out(real);
      std::free(real);
      return out;
    }
  }
  return ResolveFrom(absolute ? "/" : "", path, visited);
}

}  // namespace hov::fs
