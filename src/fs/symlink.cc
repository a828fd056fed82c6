#include "fs/symlink.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "absl/container/flat_hash_map.h"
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
//
// The components still to walk are a stack of texts (the path, then each link's target on top
// of what was left of it), so the walk needs no recursion, and a link counts toward the limit
// each time it is followed, as in the kernel: lk -> l(k-1)/../l(k-1) stops after the limit
// instead of doubling its work with every link.
Result<std::string> ResolveFrom(std::string current, std::string_view path) {
  struct Pending {
    std::string text;
    size_t pos = 0;
  };
  std::vector<Pending> stack;
  stack.push_back({std::string(path), 0});
  // Targets read in this resolution: a link met again is not read again.
  absl::flat_hash_map<std::string, std::string> targets;
  int followed = 0;
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.pos >= top.text.size()) {
      stack.pop_back();
      continue;
    }
    const size_t slash = top.text.find('/', top.pos);
    const size_t end = slash == std::string::npos ? top.text.size() : slash;
    const std::string part = top.text.substr(top.pos, end - top.pos);
    top.pos = end == top.text.size() ? end : end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      current = Parent(current);
      continue;
    }
    std::string c = Child(current, part);
    struct stat st;
    if (::lstat(c.c_str(), &st) != 0) {
      // Missing from here on: keep the rest as written.
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->pos < it->text.size()) c = Child(c, std::string_view(it->text).substr(it->pos));
      }
      return CleanPath(c);
    }
    if (!S_ISLNK(st.st_mode)) {
      current = std::move(c);
      continue;
    }
    if (++followed > kMaxSymlinksPerResolution) {
      return errors::Wrapf(MakeError<OsErrnoError>(ELOOP), "symlink loop detected at %s",
                           errors::Safe(c));
    }
    auto it = targets.find(c);
    if (it == targets.end()) {
      HOV_ASSIGN_OR_RETURN(std::string target, ReadLink(c));
      it = targets.emplace(c, std::move(target)).first;
    }
    if (it->second.starts_with('/')) current = "/";
    stack.push_back({it->second, 0});
  }
  return current.empty() ? std::string(".") : current;
}

}  // namespace

Result<std::string> ResolveSymlinkInternal(std::string_view path) {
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
  return ResolveFrom(absolute ? "/" : "", path);
}

}  // namespace hov::fs
