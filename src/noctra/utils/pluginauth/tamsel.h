// The credential proxy's network configuration, merged from the plugins' "tamsel.json" files,
// optionally their translated "auth.json" files, and last the user's own "tamsel.json" (so the
// user's entries win); the plugins' "bin" directories; and the proxy's default browser hook.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "fs/path.h"
#include "noctra/command/sandboxproxy/authconfig.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::noctra::utils {

// The merged configuration; nullopt when no file was found anywhere. Only the user's own file,
// the configuration directory and the final rule check can fail; plugin problems are logged.
Result<std::optional<brm::project_pb::TamselConfig>> LoadTamselConfig(
    const Context& ctx, const fs::FileSystemPtr& fs, bool include_plugin_auth);

// The plugin's "auth.json" as proxy configuration; nullopt when there is none. Entries without
// CLIs that are not optional get the plugin's bin programs.
Result<std::optional<brm::project_pb::TamselConfig>> LoadPluginAuthConfig(
    const Context& ctx, const fs::FileSystemPtr& fs, const fs::Path& plugin_dir);

// Local paths of the plugins' "bin" directories that hold at least one program, for the search
// path of commands.
std::vector<std::string> PluginBinDirs(const Context& ctx, const fs::FileSystemPtr& fs);
std::vector<fs::Path> PluginBinDirPaths(const Context& ctx,
                                        const fs::FileSystemPtr& fs);

// The user-interface hook of the credential proxy.
using UI = sandboxproxy::UI;

// The default hook: opens URLs with "xdg-open" without waiting for it.
std::shared_ptr<UI> NewUI();

}  // namespace hov::noctra::utils
