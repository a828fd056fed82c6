// Plugin credentials: the "auth.json" file of a plugin directory, the checks on its providers,
// their translation into the credential proxy's auth entries, and the binding of providers to
// the plugin's MCP servers.
//
// "auth.json" is read in two ways. Lenient reads (single-provider lookup, MCP bindings) ignore
// unknown keys so an older program can still use a newer file; the strict read that builds the
// proxy configuration refuses them, so a misspelled key never silently drops a restriction.
// Key names match without regard to case in both.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/json/json.h"
#include "base/record/record.h"
#include "fs/filesystem.h"
#include "fs/path.h"
#include "noctra/command/sandboxproxy/accounts.h"
#include "utils/authstore/authstore.h"

namespace brm::project_pb {
class TamselAuth;
class TamselConfig;
}  // namespace brm::project_pb
namespace brm::noctra_pb {
class McpServerSpec;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

struct PluginOAuth2 {
  std::string AuthorizeURL;
  std::string TokenURL;
  std::string ClientID;
  std::string ClientSecret;
  std::vector<std::string> Scopes;
};
HOV_RECORD(PluginOAuth2, (AuthorizeURL, "authorizeUrl"), (TokenURL, "tokenUrl"),
           (ClientID, "clientId"), (ClientSecret, "clientSecret"), (Scopes, "scopes"));

struct PluginAPIKey {
  std::string Header;
  std::string ValuePrefix;
};
HOV_RECORD(PluginAPIKey, (Header, "header"), (ValuePrefix, "valuePrefix"));

struct PluginAuthIdentity {
  std::string URL;
  std::string JSONPath;
};
HOV_RECORD(PluginAuthIdentity, (URL, "url"), (JSONPath, "jsonPath"));

struct PluginAuthProvider {
  std::string Type;  // "oauth2" or "api_key"
  std::vector<std::string> Domains;
  std::optional<PluginOAuth2> OAuth2;
  std::optional<PluginAPIKey> APIKey;
  std::string Delivery;  // "" or "env"
  std::map<std::string, std::string> Env;
  std::optional<PluginAuthIdentity> Identity;
  std::vector<std::string> CLIs;
  json::Value StatusCheck;  // any value, accepted and ignored
  std::vector<std::string> McpServers;
  bool Optional = false;
  std::string Description;
  std::string SetupInstructions;
  std::string SetupURL;

  // The first problem of the provider, in a fixed order of checks; nil when it is usable.
  Error Validate() const;
};
HOV_RECORD(PluginAuthProvider, (Type, "type"), (Domains, "domains"), (OAuth2, "oauth2"),
           (APIKey, "apiKey"), (Delivery, "delivery"), (Env, "env"), (Identity, "identity"),
           (CLIs, "clis"), (StatusCheck, "statusCheck"), (McpServers, "mcpServers"),
           (Optional, "optional"), (Description, "description"),
           (SetupInstructions, "setupInstructions"), (SetupURL, "setupUrl"));

struct PluginAuthFile {
  std::map<std::string, PluginAuthProvider> Providers;
};
HOV_RECORD(PluginAuthFile, (Providers, "providers"));

// Decodes "auth.json"; strict refuses unknown keys at any level.
Result<PluginAuthFile> DecodePluginAuthFile(std::string_view bytes, bool strict);

// The proxy's auth entry for a valid provider (implicit_allow left false).
Result<brm::project_pb::TamselAuth> TranslateProvider(
    const PluginAuthProvider& provider);

// A whole plugin's "auth.json" (strictly decoded) as a proxy configuration: entries keyed
// "<plugin>/<provider>" with implicit_allow set, secrets in the keychain.
Result<brm::project_pb::TamselConfig> TranslatePluginAuth(std::string_view plugin_name,
                                                          std::string_view bytes);

// The providers of <plugin_dir>/auth.json, leniently decoded and not validated. A missing file
// fails without a log line.
Result<std::map<std::string, PluginAuthProvider>> ReadPluginAuthFile(
    const Context& ctx, const fs::Path& plugin_dir);

// One provider of the plugin in plugin_dir, translated (without implicit_allow and without the
// plugin's bin CLIs).
Result<brm::project_pb::TamselAuth> PluginAuthProviderAt(const Context& ctx,
                                                         const fs::Path& plugin_dir,
                                                         std::string_view plugin_name,
                                                         std::string_view provider_name);
// The same for the installed plugin <config dir>/plugins/<plugin_name>. Both names must be single
// path segments, so a name can never reach outside the plugins directory.
Result<brm::project_pb::TamselAuth> PluginAuthProviderConfig(const Context& ctx,
                                                             const fs::FileSystemPtr& fs,
                                                             std::string_view plugin_name,
                                                             std::string_view provider_name);

struct PluginMcpAuthProvider {
  std::string Name;
  PluginAuthProvider Provider;

  // Whether this provider may authenticate the MCP server.
  Error ValidateMcpServerBinding(const brm::noctra_pb::McpServerSpec& server) const;
};

// MCP server name -> the provider that lists it (the first in provider-name order wins; a
// conflict is logged). nullopt when nothing is bound or the file cannot be read.
std::optional<std::map<std::string, PluginMcpAuthProvider>> PluginMcpAuthProviders(
    const Context& ctx, const fs::Path& plugin_dir);

// Names of the entries of bin_dir that are not directories, in listing order; empty on any
// failure.
std::vector<std::string> PluginBinCLIs(const Context& ctx,
                                       const fs::FileSystemPtr& fs, const fs::Path& bin_dir);

// Non-empty, not "." or "..", without "/" or "\".
bool IsPathSegment(std::string_view s);

// The URL when it is a valid http(s) URL with a host; otherwise "" and a warning.
std::string ValidSetupURL(std::string_view plugin, std::string_view provider,
                          std::string_view url);

// One described provider of an installed plugin.
struct PluginAuthProviderInfo {
  std::string Plugin;    // plugin directory name
  std::string Provider;  // provider name
  std::string Type;
  std::vector<std::string> Domains;  // as declared, untrimmed
  std::vector<std::string> Scopes;   // OAuth 2.0 scopes; empty for other types
  std::string StorageKey;            // credential key of the translated entry
  bool Connected = false;            // at least one stored account
  std::vector<std::string> CLIs;
  std::vector<sandboxproxy::Account> Accounts;
  bool Optional = false;
  std::string Description;
  std::string SetupInstructions;
  std::string SetupURL;  // only a valid http(s) URL, else empty
};

// The valid providers of the installed plugins (all of them, or only the plugin named by
// `plugin_filter`) with the accounts stored for them, sorted by plugin then provider. A null
// store opens the plugin credential store in the signed-in user's scope. Invalid providers and
// unreadable files are logged and skipped.
Result<std::vector<PluginAuthProviderInfo>> DescribePluginAuth(const Context& ctx,
                                                               const fs::FileSystemPtr& fs,
                                                               const authstore::StorePtr& store,
                                                               std::string_view plugin_filter);

}  // namespace hov::noctra::utils
