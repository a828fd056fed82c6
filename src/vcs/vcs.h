// Kinds of version control and the detection of the repository that holds a directory.
#pragma once

#include <string>
#include <utility>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"

namespace hov::vcs {

// The version-control kind of a repository. Values are stable: callers map them to other enums.
enum class Vcs : int {
  Unknown = 0,
  Git = 1,
  Vexo = 2,
  Korin = 3,
  JJ_Korin = 4,
  JJ_Git = 5,
  Wyrp = 6,
  Repo = 7,
};

// The kind's name; "Unknown" for any value outside the table.
std::string String(Vcs v);
// Prints the name.
void FormatValue(strfmt::State& s, Vcs v, char verb);

HOV_SENTINEL_ERROR(err_invalid_state, "invalid state");
HOV_SENTINEL_ERROR(err_unsupported, "this VCS does not support this operation");

struct VcsAndRoot {
  Vcs vcs = Vcs::Unknown;
  fs::Path root;  // zero when nothing was found
};

// Which version control holds path, and the repository's root. Never fails: (Unknown, zero)
// when nothing is found. Only the local file system is searched upwards (at most 20 levels),
// except for the cloud-workspace prefix, which is recognised on any file system.
VcsAndRoot GetVcsAndRepoRootFromPath(const Context& ctx, const fs::Path& path);

}  // namespace hov::vcs
