#include "noctra/utils/pluginauth/pluginauth.h"

#include <algorithm>
#include <utility>

#include "base/json/unmarshal.h"
#include "base/log/log.h"
#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "fs/uri.h"
#include "noctra/command/sandboxproxy/hostmatch.h"
#include "noctra/utils/pluginauth/urlhost.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::noctra::utils {
namespace {

namespace pb = brm::project_pb;

// "env" when an "env" map is given without a delivery.
std::string_view EffectiveDelivery(const PluginAuthProvider& p) {
  if (p.Delivery.empty() && !p.Env.empty()) return "env";
  return p.Delivery;
}

bool WithinDomains(std::string_view host, const std::vector<std::string>& domains) {
  return std::any_of(domains.begin(), domains.end(), [&](const std::string& d) {
    return sandboxproxy::HostMatches(host, strings::TrimSpace(d));
  });
}

// A URL that parses, is "https" and has a host.
bool IsHTTPSURL(std::string_view url) {
  std::optional<URLHost> u = ParseURLHost(url);
  return u && u->scheme == "https" && !u->hostname.empty();
}

// The last element by slash rules ("tools/" gives "tools").
std::string LastElement(std::string_view s) {
  if (s.empty()) return ".";
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  if (s == "/") return "/";
  size_t i = s.rfind('/');
  if (i != std::string_view::npos) s.remove_prefix(i + 1);
  return std::string(s);
}

}  // namespace

Result<PluginAuthFile> DecodePluginAuthFile(std::string_view bytes, bool strict) {
  return json::Unmarshal<PluginAuthFile>(bytes,
                                         json::UnmarshalOptions{.disallow_unknown_fields = strict});
}

Error PluginAuthProvider::Validate() const {
  if (Domains.empty()) return New("missing required field \"domains\"");
  for (const std::string& d : Domains) {
    if (strings::TrimSpace(d).empty()) return New("empty domain in \"domains\"");
  }
  if (Type == "oauth2") {
    if (Optional) {
      return Errorf("optional is only supported for \"api_key\" providers, got %q", Type);
    }
    if (!OAuth2) return New("type \"oauth2\" requires an \"oauth2\" section");
    if (OAuth2->ClientID.empty()) return New("oauth2.clientId is required");
    if (OAuth2->AuthorizeURL.empty() || OAuth2->TokenURL.empty()) {
      return New("oauth2.authorizeUrl and oauth2.tokenUrl are required");
    }
    // The authorize URL is opened in the user's browser and the token URL receives the code and
    // the client secret: neither may be another scheme (file://, a custom handler) or plain http.
    if (!IsHTTPSURL(OAuth2->AuthorizeURL)) {
      return New("oauth2.authorizeUrl must be a valid https URL");
    }
    if (!IsHTTPSURL(OAuth2->TokenURL)) return New("oauth2.tokenUrl must be a valid https URL");
  } else if (Type == "api_key") {
    if (Optional && !McpServers.empty()) {
      return New("optional providers cannot bind \"mcpServers\"");
    }
  } else {
    return Errorf("unsupported provider type %q (want \"oauth2\" or \"api_key\")", Type);
  }
  std::string_view delivery = EffectiveDelivery(*this);
  if (!delivery.empty() && delivery != "env") {
    return Errorf("unsupported delivery %q (want \"\" or \"env\")", delivery);
  }
  if (delivery == "env" && Env.empty()) {
    return New("delivery \"env\" requires a non-empty \"env\" map");
  }
  if (Identity) {
    if (Identity->URL.empty() || Identity->JSONPath.empty()) {
      return New("identity requires both \"url\" and \"jsonPath\"");
    }
    std::optional<URLHost> u = ParseURLHost(Identity->URL);
    if (!u || u->scheme != "https" || u->hostname.empty()) {
      return New("identity.url must be a valid https URL");
    }
    if (!WithinDomains(u->hostname, Domains)) {
      return Errorf("identity.url host %q is not within the provider's domains", u->hostname);
    }
  }
  for (const std::string& cli : CLIs) {
    if (strings::TrimSpace(cli).empty()) return New("empty entry in \"clis\"");
  }
  return nullptr;
}

Result<pb::TamselAuth> TranslateProvider(const PluginAuthProvider& p) {
  HOV_RETURN_IF_ERROR(p.Validate());
  pb::TamselAuth auth;
  auth.set_optional(p.Optional);
  for (const std::string& d : p.Domains) auth.add_rules()->set_host(std::string(strings::TrimSpace(d)));
  if (p.Type == "oauth2") {
    pb::OAuth2Config* o = auth.mutable_oauth2();
    o->set_provider(pb::OAuth2Config::CUSTOM);
    o->set_client_id(p.OAuth2->ClientID);
    o->set_client_secret(p.OAuth2->ClientSecret);
    for (const std::string& s : p.OAuth2->Scopes) o->add_scopes(s);
    o->set_auth_url(p.OAuth2->AuthorizeURL);
    o->set_token_url(p.OAuth2->TokenURL);
  } else {
    pb::HeaderAuthConfig* h = auth.mutable_header_auth();
    if (!p.APIKey) {
      h->set_header("Authorization");
      h->set_value_prefix("Bearer ");
    } else if (!p.APIKey->Header.empty()) {
      h->set_header(p.APIKey->Header);
      h->set_value_prefix(p.APIKey->ValuePrefix);
    } else {
      h->set_header("Authorization");
      h->set_value_prefix(p.APIKey->ValuePrefix.empty() ? "Bearer " : p.APIKey->ValuePrefix);
    }
  }
  if (EffectiveDelivery(p) == "env") {
    auth.set_delivery("env");
    auth.mutable_env()->insert(p.Env.begin(), p.Env.end());
  }
  if (p.Identity) {
    auth.mutable_identity()->set_url(p.Identity->URL);
    auth.mutable_identity()->set_json_path(p.Identity->JSONPath);
  }
  for (const std::string& cli : p.CLIs) auth.add_clis(LastElement(strings::TrimSpace(cli)));
  return auth;
}

Result<pb::TamselConfig> TranslatePluginAuth(std::string_view plugin_name,
                                             std::string_view bytes) {
  Result<PluginAuthFile> file = DecodePluginAuthFile(bytes, /*strict=*/true);
  if (!file.ok()) return Errorf("invalid auth.json: %w", file.error());
  if (file->Providers.empty()) return New("auth.json declares no providers");
  pb::TamselConfig config;
  config.mutable_keychain_storage();
  for (const auto& [name, provider] : file->Providers) {
    Result<pb::TamselAuth> auth = TranslateProvider(provider);
    if (!auth.ok()) return Errorf("provider %q: %w", name, auth.error());
    auth->set_implicit_allow(true);
    (*config.mutable_auth())[Sprintf("%s/%s", plugin_name, name)] = *std::move(auth);
  }
  return config;
}

bool IsPathSegment(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\\') == std::string_view::npos;
}

std::string ValidSetupURL(std::string_view plugin, std::string_view provider,
                          std::string_view url) {
  if (url.empty()) return "";
  std::optional<URLHost> u = ParseURLHost(url);
  if (u && (u->scheme == "https" || u->scheme == "http") && !u->hostname.empty()) {
    return std::string(url);
  }
  log::Warningf("plugin %s provider %s: invalid setupUrl %q (want http(s) URL); omitting from UI",
                plugin, provider, url);
  return "";
}

}  // namespace hov::noctra::utils
