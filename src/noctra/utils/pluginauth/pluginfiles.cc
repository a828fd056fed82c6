// Reading plugin "auth.json" files from plugin directories.
#include <utility>

#include "base/log/log.h"
#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "fs/fsutil/fsutil.h"
#include "noctra/command/sandboxproxy/hostmatch.h"
#include "noctra/utils/pluginauth/pluginauth.h"
#include "noctra/utils/pluginauth/urlhost.h"
#include "noctra_pb/noctra.pb.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::noctra::utils {

namespace pb = brm::project_pb;

Result<std::map<std::string, PluginAuthProvider>> ReadPluginAuthFile(const Context& ctx,
                                                                     const fs::Path& plugin_dir) {
  Result<std::string> bytes = plugin_dir.Join("auth.json").ReadFile(ctx);
  if (!bytes.ok()) {
    if (!Is(bytes.error(), fs::ErrNotExist)) {
      log::Errorf("failed to read auth.json in %s: %v", plugin_dir.DisplayString(),
                  bytes.error());
    }
    return Errorf("failed to read auth.json: %w", bytes.error());
  }
  Result<PluginAuthFile> file = DecodePluginAuthFile(*bytes, /*strict=*/false);
  if (!file.ok()) {
    log::Errorf("invalid auth.json in %s: %v", plugin_dir.DisplayString(), file.error());
    return Errorf("invalid auth.json: %w", file.error());
  }
  return std::move(file->Providers);
}

Result<pb::TamselAuth> PluginAuthProviderAt(const Context& ctx, const fs::Path& plugin_dir,
                                            std::string_view plugin_name,
                                            std::string_view provider_name) {
  Result<std::map<std::string, PluginAuthProvider>> providers =
      ReadPluginAuthFile(ctx, plugin_dir);
  if (!providers.ok()) return Errorf("plugin %q: %w", plugin_name, providers.error());
  auto it = providers->find(std::string(provider_name));
  if (it == providers->end()) {
    return Errorf("plugin %q declares no auth provider %q", plugin_name, provider_name);
  }
  Result<pb::TamselAuth> auth = TranslateProvider(it->second);
  if (!auth.ok()) {
    return Errorf("plugin %q provider %q: %w", plugin_name, provider_name, auth.error());
  }
  return auth;
}

Result<pb::TamselAuth> PluginAuthProviderConfig(const Context& ctx, const fs::FileSystemPtr& fs,
                                                std::string_view plugin_name,
                                                std::string_view provider_name) {
  if (!IsPathSegment(plugin_name) || !IsPathSegment(provider_name)) {
    return Errorf("invalid plugin %q or provider %q", plugin_name, provider_name);
  }
  if (fs == nullptr) return New("failed to get config dir: nil fileSystem");
  Result<fs::Path> config_dir = fs::ConfigDir(*fs);
  if (!config_dir.ok()) return Errorf("failed to get config dir: %w", config_dir.error());
  return PluginAuthProviderAt(ctx, config_dir->Join({"plugins", plugin_name}), plugin_name,
                              provider_name);
}

std::optional<std::map<std::string, PluginMcpAuthProvider>> PluginMcpAuthProviders(
    const Context& ctx, const fs::Path& plugin_dir) {
  Result<std::map<std::string, PluginAuthProvider>> providers =
      ReadPluginAuthFile(ctx, plugin_dir);
  if (!providers.ok()) return std::nullopt;
  std::map<std::string, PluginMcpAuthProvider> bound;
  // std::map walks the provider names in byte order, so the smallest name wins a conflict.
  for (const auto& [name, provider] : *providers) {
    for (const std::string& server : provider.McpServers) {
      auto it = bound.find(server);
      if (it != bound.end()) {
        log::Errorf("auth.json providers %q and %q both list MCP server %q; using %q",
                    it->second.Name, name, server, it->second.Name);
        continue;
      }
      bound.emplace(server, PluginMcpAuthProvider{name, provider});
    }
  }
  if (bound.empty()) return std::nullopt;
  return bound;
}

Error PluginMcpAuthProvider::ValidateMcpServerBinding(
    const brm::noctra_pb::McpServerSpec& server) const {
  if (Provider.Optional) {
    return Errorf("optional auth.json provider %q can't authenticate an MCP server", Name);
  }
  if (server.server_url().empty()) {
    if (Provider.Type == "api_key" && !Provider.Env.empty()) return nullptr;
    return Errorf(
        "auth.json provider %q can authenticate a stdio MCP server only with type \"api_key\" "
        "and an \"env\" map",
        Name);
  }
  if (server.auth_provider_type() == brm::noctra_pb::MCP_AUTH_PROVIDER_TYPE_VELMAR_CREDENTIALS) {
    return Errorf(
        "auth.json provider %q can't authenticate a remote MCP server that uses Velmar "
        "credentials",
        Name);
  }
  std::optional<URLHost> u = ParseURLHost(server.server_url());
  if (!u || u->scheme != "https" || u->hostname.empty()) {
    return Errorf(
        "auth.json provider %q can authenticate a remote MCP server only at a valid https URL",
        Name);
  }
  for (const std::string& d : Provider.Domains) {
    if (sandboxproxy::HostMatches(u->hostname, strings::TrimSpace(d))) return nullptr;
  }
  return Errorf(
      "auth.json provider %q can't authenticate MCP server host %q, which is not within its "
      "domains",
      Name, u->hostname);
}

std::vector<std::string> PluginBinCLIs(const Context& ctx, const fs::FileSystemPtr& fs,
                                       const fs::Path& bin_dir) {
  std::vector<std::string> out;
  if (fs == nullptr) return out;
  Result<std::vector<fs::DirEntry>> entries = fs->ReadDir(ctx, bin_dir.RawPath());
  if (!entries.ok()) return out;
  for (const fs::DirEntry& e : *entries) {
    if (!e.IsDir()) out.push_back(e.Name());
  }
  return out;
}

}  // namespace hov::noctra::utils
