#include "noctra/utils/pluginauth/pluginauth.h"

#include <strings.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>

#include "base/log/log.h"
#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "fs/uri.h"
#include "nlohmann/json.hpp"
#include "noctra/command/sandboxproxy/hostmatch.h"
#include "noctra/utils/pluginauth/urlhost.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::noctra::utils {
namespace {

using json = nlohmann::json;
namespace pb = brm::project_pb;

// ---- Decoding ----

std::string_view KindName(const json& v) {
  switch (v.type()) {
    case json::value_t::object:
      return "object";
    case json::value_t::array:
      return "array";
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    default:
      return "number";
  }
}

Error TypeError(const json& v, std::string_view field, std::string_view want) {
  return Errorf("json: cannot unmarshal %s into field %q of type %s", KindName(v), field, want);
}

bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Calls fn(index of the matching name, value) for every member of obj whose key matches one of
// names without regard to case. Null members leave their field untouched. Unknown keys fail in
// strict mode and are skipped otherwise.
Error ForEachMember(const json& obj, std::string_view what,
                    std::initializer_list<const char*> names, bool strict,
                    const std::function<Error(size_t, const json&)>& fn) {
  if (obj.is_null()) return nullptr;
  if (!obj.is_object()) return TypeError(obj, what, "object");
  for (const auto& [key, value] : obj.items()) {
    size_t i = 0;
    for (const char* name : names) {
      if (SameKey(key, name)) break;
      ++i;
    }
    if (i == names.size()) {
      if (strict) return Errorf("json: unknown field %q", key);
      continue;
    }
    if (value.is_null()) continue;
    HOV_RETURN_IF_ERROR(fn(i, value));
  }
  return nullptr;
}

Error GetString(const json& v, std::string_view field, std::string& out) {
  if (!v.is_string()) return TypeError(v, field, "string");
  out = v.get<std::string>();
  return nullptr;
}

Error GetBool(const json& v, std::string_view field, bool& out) {
  if (!v.is_boolean()) return TypeError(v, field, "bool");
  out = v.get<bool>();
  return nullptr;
}

Error GetStrings(const json& v, std::string_view field, std::vector<std::string>& out) {
  if (!v.is_array()) return TypeError(v, field, "[]string");
  out.clear();
  for (const json& e : v) {
    if (e.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!e.is_string()) return TypeError(e, field, "string");
    out.push_back(e.get<std::string>());
  }
  return nullptr;
}

Error GetStringMap(const json& v, std::string_view field, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return TypeError(v, field, "map[string]string");
  for (const auto& [key, value] : v.items()) {
    if (value.is_null()) {
      out[key];
      continue;
    }
    if (!value.is_string()) return TypeError(value, field, "string");
    out[key] = value.get<std::string>();
  }
  return nullptr;
}

Error DecodeOAuth2(const json& v, bool strict, PluginOAuth2& o) {
  return ForEachMember(v, "oauth2",
                       {"authorizeUrl", "tokenUrl", "clientId", "clientSecret", "scopes"}, strict,
                       [&](size_t i, const json& m) -> Error {
                         switch (i) {
                           case 0:
                             return GetString(m, "authorizeUrl", o.AuthorizeURL);
                           case 1:
                             return GetString(m, "tokenUrl", o.TokenURL);
                           case 2:
                             return GetString(m, "clientId", o.ClientID);
                           case 3:
                             return GetString(m, "clientSecret", o.ClientSecret);
                           default:
                             return GetStrings(m, "scopes", o.Scopes);
                         }
                       });
}

Error DecodeProvider(const json& v, bool strict, PluginAuthProvider& p) {
  return ForEachMember(
      v, "providers",
      {"type", "domains", "oauth2", "apiKey", "delivery", "env", "identity", "clis",
       "statusCheck", "mcpServers", "optional", "description", "setupInstructions", "setupUrl"},
      strict, [&](size_t i, const json& m) -> Error {
        switch (i) {
          case 0:
            return GetString(m, "type", p.Type);
          case 1:
            return GetStrings(m, "domains", p.Domains);
          case 2:
            if (!p.OAuth2) p.OAuth2.emplace();
            return DecodeOAuth2(m, strict, *p.OAuth2);
          case 3:
            if (!p.APIKey) p.APIKey.emplace();
            return ForEachMember(m, "apiKey", {"header", "valuePrefix"}, strict,
                                 [&](size_t j, const json& f) -> Error {
                                   return j == 0 ? GetString(f, "header", p.APIKey->Header)
                                                 : GetString(f, "valuePrefix",
                                                             p.APIKey->ValuePrefix);
                                 });
          case 4:
            return GetString(m, "delivery", p.Delivery);
          case 5:
            return GetStringMap(m, "env", p.Env);
          case 6:
            if (!p.Identity) p.Identity.emplace();
            return ForEachMember(m, "identity", {"url", "jsonPath"}, strict,
                                 [&](size_t j, const json& f) -> Error {
                                   return j == 0 ? GetString(f, "url", p.Identity->URL)
                                                 : GetString(f, "jsonPath",
                                                             p.Identity->JSONPath);
                                 });
          case 7:
            return GetStrings(m, "clis", p.CLIs);
          case 8:
            return nullptr;  // statusCheck: any value, ignored
          case 9:
            return GetStrings(m, "mcpServers", p.McpServers);
          case 10:
            return GetBool(m, "optional", p.Optional);
          case 11:
            return GetString(m, "description", p.Description);
          case 12:
            return GetString(m, "setupInstructions", p.SetupInstructions);
          default:
            return GetString(m, "setupUrl", p.SetupURL);
        }
      });
}

// ---- Checks ----

// "env" when an "env" map is given without a delivery.
std::string_view EffectiveDelivery(const PluginAuthProvider& p) {
  if (p.Delivery.empty() && !p.Env.empty()) return "env";
  return p.Delivery;
}

bool WithinDomains(std::string_view host, const std::vector<std::string>& domains) {
  return std::any_of(domains.begin(), domains.end(), [&](const std::string& d) {
    return sandboxproxy::hostMatches(host, strings::TrimSpace(d));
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
  json doc;
  try {
    doc = json::parse(bytes);
  } catch (const json::exception& e) {
    return New(e.what());
  }
  PluginAuthFile file;
  HOV_RETURN_IF_ERROR(ForEachMember(
      doc, "auth.json", {"providers"}, strict, [&](size_t, const json& providers) -> Error {
        if (!providers.is_object()) return TypeError(providers, "providers", "object");
        for (const auto& [name, value] : providers.items()) {
          PluginAuthProvider& p = file.Providers[name];
          HOV_RETURN_IF_ERROR(DecodeProvider(value, strict, p));
        }
        return nullptr;
      }));
  return file;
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

Result<pb::TamselAuth> translateProvider(const PluginAuthProvider& p) {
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
    Result<pb::TamselAuth> auth = translateProvider(provider);
    if (!auth.ok()) return Errorf("provider %q: %w", name, auth.error());
    auth->set_implicit_allow(true);
    (*config.mutable_auth())[Sprintf("%s/%s", plugin_name, name)] = *std::move(auth);
  }
  return config;
}

bool isPathSegment(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\\') == std::string_view::npos;
}

std::string validSetupURL(std::string_view plugin, std::string_view provider,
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
