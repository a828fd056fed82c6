// Writing the entries of a safe archive view to a directory on disk.
#pragma once

#include <string>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "security/safearchive/safearchive.h"

namespace hov::safearchive {

// Writes every listed entry of `reader` below dest_dir, which must exist: directories, regular
// files (with their permission bits only) and symbolic links; other kinds are skipped. The
// reader's mode must clean names and block linked paths (both are in the default mode).
//
// Before anything is written, every entry is checked against what the destination already
// holds, since an earlier archive may have planted links there: an entry whose path runs
// through a link or a non-directory on disk, an entry that would replace a directory (or a
// directory that would replace a file), and a link whose target leaves the destination through
// links on disk each refuse the whole extraction. Writing never follows a link either:
// directories are opened one component at a time without following links, and files and links
// are written under a temporary name and renamed into place, which replaces a link standing
// there instead of writing through it. Cancelling ctx stops between and within entries.
Error Extract(const Context& ctx, const Reader& reader, const std::string& dest_dir);

}  // namespace hov::safearchive
