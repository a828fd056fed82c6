// Small file-system operations several subsystems share: the configuration directory, the
// git-root search, creating a file on first use and recovering a base directory.
#pragma once

#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "fs/path.h"
#include "fs/uri.h"

namespace hov::fs {

// Sets the configuration directory, relative to the per-user data directory, once (until
// ResetDirectories); a second call aborts. An invalid text is kept as the error ConfigDir
// returns.
void SetConfigRelDir(std::string_view rel_dir);
// Returns the configuration directory to unset, so that SetConfigRelDir may be called again.
void ResetDirectories();
// The configuration directory: the set relative directory (default "config") below the file
// system's PellixDir.
Result<Path> ConfigDir(const FileSystem& fs);
// ConfigDir joined with "config.json".
Result<Path> UserConfigPath(const FileSystem& fs);

// The root of the git working tree holding start: the nearest directory with ".git" within 20
// levels, else the highest one with ".gitignore", else start. TREVOXA_DEV_VFS=1 returns start.
Path FindGitRoot(const Context& ctx, const Path& start);

// Creates an empty file (and its parent directories) when the path does not exist.
Error MaybeMakeFile(const Context& ctx, const Path& path);

// The Path that rel hangs from: path without the trailing text of rel ("relative path %s not
// found in path %s" when path does not end with it at a component boundary).
Result<Path> GetImpliedBaseDirectory(const Path& path, const RelativePath& rel);

}  // namespace hov::fs
