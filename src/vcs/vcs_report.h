// Secondary failures while reading what a repository is are reported, but only the first one in
// the life of the process: they tend to repeat for every repository and every lookup.
#pragma once

#include "base/errors/errors.h"

namespace hov::vcs {

void ReportErrorOnce(const Error& err);

}  // namespace hov::vcs
