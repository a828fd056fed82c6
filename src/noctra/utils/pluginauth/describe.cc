// Describing the auth providers of the installed plugins with their stored accounts.
#include <algorithm>
#include <utility>

#include "base/log/log.h"
#include "fs/fsutil/fsutil.h"
#include "noctra/command/sandboxproxy/credentialkey/credentialkey.h"
#include "noctra/utils/pluginauth/pluginauth.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::noctra::utils {

namespace pb = brm::project_pb;

Result<std::vector<PluginAuthProviderInfo>> DescribePluginAuth(const Context& ctx,
                                                               const fs::FileSystemPtr& fs,
                                                               const authstore::StorePtr& store,
                                                               std::string_view plugin_filter) {
  std::vector<PluginAuthProviderInfo> out;
  if (fs == nullptr) return out;
  Result<fs::Path> config_dir = fs::ConfigDir(*fs);
  if (!config_dir.ok()) return Errorf("failed to get config dir: %w", config_dir.error());
  authstore::StorePtr secrets = store;
  if (secrets == nullptr) {
    Result<authstore::StorePtr> opened = authstore::NewPluginAuthStore();
    if (!opened.ok()) return Errorf("failed to open credential store: %w", opened.error());
    secrets = *std::move(opened);
  }

  fs::Path plugins = config_dir->Join("plugins");
  Result<std::vector<fs::DirEntry>> entries = plugins.ReadDir(ctx);
  if (!entries.ok()) {
    if (Is(entries.error(), fs::ErrNotExist)) return out;
    return Errorf("failed to read plugins directory: %w", entries.error());
  }
  for (const fs::DirEntry& e : *entries) {
    if (!plugin_filter.empty() && e.Name() != plugin_filter) continue;
    const std::string& plugin = e.Name();
    fs::Path dir = plugins.Join(plugin);
    // A plugin installed as a symbolic link to its directory counts, as it does for the proxy
    // config loaders; otherwise its credentials would be injected but never shown. Files,
    // dangling links and links to files are skipped.
    if (!e.IsDir()) {
      Result<fs::FileInfo> target = dir.Stat(ctx);
      if (!target.ok() || !target->IsDir()) continue;
    }
    Result<std::map<std::string, PluginAuthProvider>> providers = ReadPluginAuthFile(ctx, dir);
    if (!providers.ok()) continue;  // already logged unless missing
    std::vector<std::string> bin_clis = PluginBinCLIs(ctx, fs, dir.Join("bin"));
    for (const auto& [name, provider] : *providers) {
      Result<pb::TamselAuth> auth = TranslateProvider(provider);
      if (!auth.ok()) {
        log::Errorf("plugin %s provider %s: %v", plugin, name, auth.error());
        continue;
      }
      PluginAuthProviderInfo info;
      info.Plugin = plugin;
      info.Provider = name;
      info.Type = provider.Type;
      info.Domains = provider.Domains;
      if (provider.Type == "oauth2" && provider.OAuth2) info.Scopes = provider.OAuth2->Scopes;
      info.StorageKey = credentialkey::Key(*auth);
      info.CLIs.assign(auth->clis().begin(), auth->clis().end());
      if (info.CLIs.empty() && !provider.Optional) info.CLIs = bin_clis;
      Result<std::vector<sandboxproxy::Account>> accounts =
          sandboxproxy::ListAccounts(*auth, secrets);
      if (!accounts.ok()) {
        log::Errorf("failed to list accounts for plugin %s provider %s: %v", plugin, name,
                    accounts.error());
      } else {
        info.Accounts = *std::move(accounts);
      }
      info.Connected = !info.Accounts.empty();
      info.Optional = provider.Optional;
      info.Description = provider.Description;
      info.SetupInstructions = provider.SetupInstructions;
      info.SetupURL = ValidSetupURL(plugin, name, provider.SetupURL);
      out.push_back(std::move(info));
    }
  }
  std::sort(out.begin(), out.end(),
            [](const PluginAuthProviderInfo& a, const PluginAuthProviderInfo& b) {
              if (a.Plugin != b.Plugin) return a.Plugin < b.Plugin;
              return a.Provider < b.Provider;
            });
  return out;
}

}  // namespace hov::noctra::utils
