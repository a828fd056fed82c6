// Paths inside the source-rodez mount: recognising rodez views and pinning the moving "head"
// view to the snapshot it currently points at, so one session reads one consistent snapshot.
#pragma once

#include <string>
#include <string_view>

#include "absl/time/time.h"
#include "fs/filesystem.h"
#include "base/hook/hook.h"
#include "fs/path.h"

namespace hov::fs {

// Where the source rodez is mounted.
inline constexpr std::string_view kRodezMountRoot = "/rodez";

// Turns pinning on or off until the restorer goes (the language server follows the
// "pin-rodez-head" experiment and keeps what it installs).
HookRestorer ReplaceRodezPinningEnabled(bool enabled);
bool RodezPinningEnabled();

// The rodez root to use: the unpinned root ("<mount>/files/head/rodez/") unless pinning is on
// and fs is local; then the root of the snapshot the head link names, re-read every 30 minutes.
std::string PinnedVelmarRodezRoot(const FileSystem& fs);
// path with an unpinned-root beginning replaced by the pinned root; other paths unchanged.
std::string PinVelmarRodezHeadPath(std::string_view path, const FileSystem& fs);
// Whether the path is a rodez view (head or a snapshot) or lies inside one.
bool IsVelmarRodezRoot(const Path& path);

namespace rodez_internal {
// The operations above for another mount root and clock reading (tests).
std::string PinnedRoot(std::string_view mount_root, const FileSystem& fs, absl::Time now);
bool IsRodezRoot(std::string_view mount_root, std::string_view display_path);
// Empties the pinned-root cache.
void ResetPinnedRootCache();
}  // namespace rodez_internal

}  // namespace hov::fs
