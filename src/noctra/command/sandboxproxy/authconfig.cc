#include "noctra/command/sandboxproxy/authconfig.h"

#include <openssl/sha.h>
#include <strings.h>

#include <optional>

#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/synchronization/mutex.h"
#include "base/hook/hook.h"
#include "base/json/parse.h"
#include "base/strings/strings.h"
#include "fs/uri.h"
#include "nlohmann/json.hpp"
#include "noctra/command/sandboxproxy/authrule.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::sandboxproxy {
namespace {

namespace pb = brm::project_pb;

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header name or value that holds a line break (or NUL) would end the header early and let the
// rest pose as further headers; the value may be a secret and is never shown.
Error CheckField(std::string_view name, std::string_view value) {
  constexpr std::string_view kBreaks("\r\n\0", 3);
  if (name.find_first_of(kBreaks) != std::string_view::npos ||
      value.find_first_of(kBreaks) != std::string_view::npos) {
    return Errorf("invalid header %q: name or value contains a line break or NUL", name);
  }
  return nullptr;
}

struct TokenSource {
  GetTokenFunc get_token;
  OAuthFlowFunc perform_flow;
};
// Unset: neither function installed.
constinit Hook<TokenSource> g_token_source;
// Unset: the default hosts.
constinit Hook<VelmarHosts> g_hosts;

Result<std::string> GetToken(const Context& ctx, std::string_view key,
                             const authstore::StorePtr& store, const OAuth2Config& config) {
  const GetTokenFunc& f = g_token_source.Get().get_token;
  if (!f) return New("no OAuth token source is installed");
  return f(ctx, key, store, config);
}

Error PerformOAuthFlow(const OAuth2Config& config, std::string_view key,
                       const authstore::StorePtr& store, UI* ui) {
  const OAuthFlowFunc& f = g_token_source.Get().perform_flow;
  if (!f) return New("no OAuth sign-in flow is installed");
  return f(config, key, store, ui);
}

Result<std::string> ReadSecret(const authstore::StorePtr& store, std::string_view key) {
  if (store == nullptr) return New("no auth store");
  return store->Get(key);
}

// The https host of a URL, port removed and lower-cased; nullopt when the URL does not parse or
// is not https.
std::optional<std::string> HttpsHost(std::string_view url) {
  if (url.empty()) return std::nullopt;
  Result<fs::ParsedURI> u = fs::ParseURI(url);
  if (!u.ok() || strings::ToLowerASCII(u->scheme) != "https") return std::nullopt;
  std::string_view host = u->host;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos &&
      host.substr(colon + 1).find_first_not_of("0123456789") == std::string_view::npos &&
      (!host.starts_with('[') || host[colon - 1] == ']')) {
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return strings::ToLowerASCII(host);
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  for (char c : name) {
    if (!IsTokenChar(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? absl::ascii_toupper(static_cast<unsigned char>(c))
              : absl::ascii_tolower(static_cast<unsigned char>(c));
    upper = c == '-';
  }
  return out;
}

const std::vector<std::string>* Header::Values(std::string_view name) const {
  std::string key = CanonicalHeaderKey(name);
  for (const auto& [k, v] : fields_) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::string Header::Get(std::string_view name) const {
  const std::vector<std::string>* v = Values(name);
  return v == nullptr || v->empty() ? std::string() : v->front();
}

Error Header::Set(std::string_view name, std::string_view value) {
  HOV_RETURN_IF_ERROR(CheckField(name, value));
  Del(name);
  fields_.push_back({CanonicalHeaderKey(name), {std::string(value)}});
  return nullptr;
}

Error Header::Add(std::string_view name, std::string_view value) {
  HOV_RETURN_IF_ERROR(CheckField(name, value));
  std::string key = CanonicalHeaderKey(name);
  for (auto& [k, v] : fields_) {
    if (k == key) {
      v.emplace_back(value);
      return nullptr;
    }
  }
  fields_.push_back({std::move(key), {std::string(value)}});
  return nullptr;
}

void Header::Del(std::string_view name) {
  std::string key = CanonicalHeaderKey(name);
  std::erase_if(fields_, [&](const auto& f) { return f.first == key; });
}

Error HeaderAuthConfig::Inject(Request& req, std::string_view storage_key,
                               const authstore::StorePtr& store, UI*) const {
  if (Header.empty()) {
    return New(
        "HeaderAuthConfig is missing 'Header' and must be provided for example "
        "'Authorization'");
  }
  HOV_ASSIGN_OR_RETURN(std::string secret, ReadSecret(store, storage_key));
  return req.header.Set(Header, ValuePrefix + secret);
}

Error BasicAuthConfig::Inject(Request& req, std::string_view storage_key,
                              const authstore::StorePtr& store, UI*) const {
  HOV_ASSIGN_OR_RETURN(std::string secret, ReadSecret(store, storage_key));
  std::string user = "user";
  std::string password = secret;
  if (size_t colon = secret.find(':'); colon != std::string::npos) {
    user = secret.substr(0, colon);
    password = secret.substr(colon + 1);
  }
  return req.header.Set("Authorization", "Basic " + absl::Base64Escape(user + ":" + password));
}

Error OAuth2Config::Inject(Request& req, std::string_view storage_key,
                           const authstore::StorePtr& store, UI* ui) const {
  Context background;
  const Context& ctx = req.ctx != nullptr ? *req.ctx : background;
  Result<std::string> token = GetToken(ctx, storage_key, store, *this);
  if (!token.ok()) {
    // Without a known user no sign-in could be stored anyway, so the browser stays shut.
    if (!Interactive || Is(token.error(), authstore::ErrUserNotKnown)) {
      return Errorf("no valid OAuth token: %w", token.error());
    }
    if (Error err = PerformOAuthFlow(*this, storage_key, store, ui)) {
      return Errorf("OAuth2 flow failed for %s: %w", storage_key, err);
    }
    token = GetToken(ctx, storage_key, store, *this);
    if (!token.ok()) {
      return Errorf("OAuth2 token retrieval failed after flow for %s: %w", storage_key,
                    token.error());
    }
  }
  return req.header.Set("Authorization", "Bearer " + *token);
}

HookRestorer ReplaceOAuthTokenSource(GetTokenFunc get_token, OAuthFlowFunc perform_flow) {
  return g_token_source.Replace(TokenSource{std::move(get_token), std::move(perform_flow)});
}

VelmarHosts GetVelmarHosts() { return g_hosts.Get(); }

HookRestorer ReplaceVelmarHosts(VelmarHosts hosts) { return g_hosts.Replace(std::move(hosts)); }

bool IsVelmarAuthURL(std::string_view url) {
  std::optional<std::string> host = HttpsHost(url);
  if (!host) return false;
  return *host == g_hosts.Get().Accounts;
}

bool IsVelmarTokenURL(std::string_view url) {
  std::optional<std::string> host = HttpsHost(url);
  if (!host) return false;
  const VelmarHosts& hosts = g_hosts.Get();
  return *host == hosts.OAuthToken || *host == hosts.API;
}

bool OAuth2Config::IsVelmar() const {
  if (Provider == "velmar") return true;
  if (Provider == "github") return false;
  return IsVelmarAuthURL(AuthURL) && IsVelmarTokenURL(TokenURL);
}

bool IsVelmarAuth(const pb::TamselAuth* auth) {
  if (auth == nullptr || auth->auth_case() != pb::TamselAuth::kOauth2) return false;
  OAuth2Config c;
  switch (auth->oauth2().provider()) {
    case pb::OAuth2Config::VELMAR:
      c.Provider = "velmar";
      break;
    case pb::OAuth2Config::GITHUB:
      c.Provider = "github";
      break;
    default:
      c.Provider = "custom";
  }
  c.AuthURL = auth->oauth2().auth_url();
  c.TokenURL = auth->oauth2().token_url();
  return c.IsVelmar();
}

bool ClientSuppliedCredential(const Header& headers, const AuthConfig* config) {
  if (config == nullptr) return false;
  std::string header = config->CredentialHeader();
  if (header.empty()) return false;
  std::string value = headers.Get(header);
  // An environment handle is the proxy's own placeholder, not the client's credential.
  return !value.empty() && value.find("hov-h-") == std::string::npos;
}

bool SentStoredCredential(const Header& headers, const AuthRule& rule,
                          const authstore::StorePtr& store) {
  Result<std::string> secret = ReadSecret(store, rule.StorageKey);
  if (!secret.ok() || secret->empty()) return false;
  if (rule.Config == nullptr) return false;
  std::string value = headers.Get(rule.Config->CredentialHeader());
  if (dynamic_cast<const OAuth2Config*>(rule.Config.get()) != nullptr) {
    Result<nlohmann::json> token = json::Parse<nlohmann::json>(*secret);
    if (!token.ok() || !token->is_object()) return false;
    auto it = token->find("access_token");
    if (it == token->end() || !it->is_string()) return false;
    std::string access = it->get<std::string>();
    if (access.empty()) return false;
    size_t blank = value.find(' ');
    if (blank == std::string::npos) return false;
    return blank == 6 && ::strncasecmp(value.data(), "Bearer", 6) == 0 &&
           value.compare(blank + 1, std::string::npos, access) == 0;
  }
  if (const auto* h = dynamic_cast<const HeaderAuthConfig*>(rule.Config.get())) {
    return value == h->ValuePrefix + *secret;
  }
  return false;
}

std::string CredFingerprint(std::string_view secret) {
  if (secret.empty()) return "";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

}  // namespace hov::sandboxproxy
