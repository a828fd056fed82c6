#pragma once

// The standard rule set: version-control internals, editor workspace files, the product's own
// configuration and rule files, and what users exclude with ignore files.

#include <functional>

#include "fs/filesystem.h"
#include "gitignore/gitignore.h"

namespace hov::gitignore {

struct IgnoreConfig {
  bool respect_git_ignore = true;
};
using IgnoreOption = std::function<void(IgnoreConfig&)>;

// Whether ".gitignore" files take part (default true).
IgnoreOption WithRespectGitIgnore(bool respect);

// Never fails: members whose directories cannot be found are left out (and reported).
GitIgnoreV2Ptr NewDefaultIgnore(const fs::FileSystemPtr& fs,
                                std::initializer_list<IgnoreOption> options = {});

}  // namespace hov::gitignore
