#include "noctra/utils/pluginauth/tamsel.h"

#include <optional>
#include <utility>

#include "base/exec/exec.h"
#include "base/log/log.h"
#include "base/task/task.h"
#include "fs/fsutil/fsutil.h"
#include "noctra/utils/pluginauth/pluginauth.h"
#include "noctra/utils/pluginauth/urlhost.h"
#include "schema/codec.h"

namespace hov::noctra::utils {
namespace {

namespace pb = brm::project_pb;

// Merges one "tamsel.json" into result; a missing file is no error and loads nothing.
Error LoadTamselFile(const Context& ctx, const fs::Path& file, pb::TamselConfig& result,
                     bool& loaded) {
  Result<std::string> bytes = file.ReadFile(ctx);
  if (!bytes.ok()) {
    if (Is(bytes.error(), fs::ErrNotExist)) return nullptr;
    return Errorf("failed to read tamsel config file %s: %w", file.DisplayString(),
                  bytes.error());
  }
  pb::TamselConfig one;
  if (Error err = schema::ReadJson(*bytes, &one, schema::JsonReadMode::kStrict)) {
    return Errorf("failed to parse tamsel config file %s: %w", file.DisplayString(), err);
  }
  result.MergeFrom(one);
  loaded = true;
  return nullptr;
}

class DefaultUI : public UI {
 public:
  Error OpenBrowser(std::string_view url) override {
    // xdg-open hands anything to the desktop's handler for its scheme (file://, custom URL
    // handlers, or an option when it begins with "-"): only web pages are opened.
    std::optional<URLHost> u = ParseURLHost(url);
    if (!u || (u->scheme != "http" && u->scheme != "https") || u->hostname.empty()) {
      return New("refusing to open a URL in the browser that is not a valid http(s) URL");
    }
    auto cmd = std::make_shared<exec::Cmd>(exec::Command("xdg-open", {std::string(url)}));
    HOV_RETURN_IF_ERROR(cmd->Start());
    // Reaped on a task of its own so the caller does not wait for the browser.
    task::Go("xdg-open wait", [cmd] { (void)cmd->Wait(); });
    return nullptr;
  }
};

}  // namespace

Result<std::optional<pb::TamselConfig>> LoadTamselConfig(const Context& ctx,
                                                         const fs::FileSystemPtr& fs,
                                                         bool include_plugin_auth) {
  if (fs == nullptr) return std::optional<pb::TamselConfig>();
  Result<fs::Path> config_dir = fs::ConfigDir(*fs);
  if (!config_dir.ok()) return Errorf("failed to get config dir: %w", config_dir.error());

  pb::TamselConfig result;
  bool loaded = false;
  fs::Path plugins = config_dir->Join("plugins");
  Result<std::vector<fs::DirEntry>> entries = plugins.ReadDir(ctx);
  if (!entries.ok()) {
    if (!Is(entries.error(), fs::ErrNotExist)) {
      log::Errorf("failed to read plugins directory: %v", entries.error());
    }
  } else {
    // Every entry, not only directories: a plugin installed as a symbolic link to its
    // directory lists as a link. A stray file fails to read below and is logged.
    for (const fs::DirEntry& e : *entries) {
      fs::Path dir = plugins.Join(e.Name());
      if (Error err = LoadTamselFile(ctx, dir.Join("tamsel.json"), result, loaded)) {
        log::Errorf("failed to load plugin tamsel config: %v", err);
      }
      if (!include_plugin_auth) continue;
      Result<std::optional<pb::TamselConfig>> auth = LoadPluginAuthConfig(ctx, fs, dir);
      if (!auth.ok()) {
        log::ErrorContextf(ctx, "failed to load plugin auth config for %s: %v", e.Name(),
                           auth.error());
      } else if (auth->has_value()) {
        result.MergeFrom(**auth);
        loaded = true;
      }
    }
  }
  HOV_RETURN_IF_ERROR(LoadTamselFile(ctx, config_dir->Join("tamsel.json"), result, loaded));
  if (!loaded) return std::optional<pb::TamselConfig>();
  if (result.allowed_size() > 0 || result.denied_size() > 0) {
    return New(
        "tamsel config: 'allowed' and 'denied' rules are not yet supported; only 'auth' rules "
        "are supported");
  }
  return std::optional<pb::TamselConfig>(std::move(result));
}

Result<std::optional<pb::TamselConfig>> LoadPluginAuthConfig(const Context& ctx,
                                                             const fs::FileSystemPtr& fs,
                                                             const fs::Path& plugin_dir) {
  if (fs == nullptr || plugin_dir.IsZero()) return std::optional<pb::TamselConfig>();
  fs::Path file = plugin_dir.Join("auth.json");
  Result<std::string> bytes = fs->ReadFile(ctx, file.RawPath());
  if (!bytes.ok()) {
    if (Is(bytes.error(), fs::ErrNotExist)) return std::optional<pb::TamselConfig>();
    return Errorf("failed to read plugin auth config %s: %w", file.DisplayString(),
                  bytes.error());
  }
  std::string_view raw = plugin_dir.RawPath();
  std::string_view plugin_name = raw.substr(raw.rfind('/') + 1);  // npos + 1 == 0
  Result<pb::TamselConfig> config = TranslatePluginAuth(plugin_name, *bytes);
  if (!config.ok()) {
    return Errorf("failed to translate plugin auth config %s: %w", file.DisplayString(),
                  config.error());
  }
  bool needs_clis = false;
  for (const auto& [key, auth] : config->auth()) {
    if (auth.clis_size() == 0 && !auth.optional()) needs_clis = true;
  }
  if (needs_clis) {
    std::vector<std::string> clis = PluginBinCLIs(ctx, fs, plugin_dir.Join("bin"));
    if (!clis.empty()) {
      for (auto& [key, auth] : *config->mutable_auth()) {
        if (auth.clis_size() != 0 || auth.optional()) continue;
        for (const std::string& c : clis) auth.add_clis(c);
      }
    }
  }
  return std::optional<pb::TamselConfig>(*std::move(config));
}

std::vector<fs::Path> PluginBinDirPaths(const Context& ctx, const fs::FileSystemPtr& fs) {
  std::vector<fs::Path> out;
  if (fs == nullptr) return out;
  Result<fs::Path> config_dir = fs::ConfigDir(*fs);
  if (!config_dir.ok()) return out;
  fs::Path plugins = config_dir->Join("plugins");
  Result<std::vector<fs::DirEntry>> entries = plugins.ReadDir(ctx);
  if (!entries.ok()) return out;
  for (const fs::DirEntry& e : *entries) {  // links to plugin directories count too
    fs::Path bin = plugins.Join({e.Name(), "bin"});
    if (!PluginBinCLIs(ctx, fs, bin).empty()) out.push_back(std::move(bin));
  }
  return out;
}

std::vector<std::string> PluginBinDirs(const Context& ctx, const fs::FileSystemPtr& fs) {
  std::vector<std::string> out;
  for (const fs::Path& dir : PluginBinDirPaths(ctx, fs)) {
    Result<std::string> local = dir.LocalPath();
    if (!local.ok()) {
      log::Warningf("failed to get local path for plugin bin dir %s: %v", dir.DisplayString(),
                    local.error());
      continue;
    }
    out.push_back(*std::move(local));
  }
  return out;
}

std::shared_ptr<UI> NewUI() { return std::make_shared<DefaultUI>(); }

}  // namespace hov::noctra::utils
