// The credential mechanisms of auth entries and how each puts a credential into an outgoing
// request; the tests on a request's headers that tell a credential supplied by the client from
// the one the proxy stores; the credential fingerprint.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/hook/hook.h"
#include "utils/authstore/authstore.h"

namespace brm::project_pb {
class TamselAuth;
}  // namespace brm::project_pb

namespace hov::sandboxproxy {

struct AuthRule;

// Canonical MIME form of a header name: first letter and each letter after a hyphen upper-case,
// the rest lower-case ("x-api-KEY" gives "X-Api-Key"). Names with characters outside the token
// set are kept as they are.
std::string CanonicalHeaderKey(std::string_view name);

// Request headers: canonical names, each with its values in order.
class Header {
 public:
  // The first value of the header, or "".
  std::string Get(std::string_view name) const;
  // Replaces all values of the header. A CR, LF or NUL in the name or the value would split or
  // cut the header once the request is written: such a header is refused with an error that
  // names the header but never shows the value, and the headers are left unchanged.
  Error Set(std::string_view name, std::string_view value);
  // Adds a value to the header; refused like Set.
  Error Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  const std::vector<std::string>* Values(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> fields_;
};

// The part of an outgoing HTTP request that credential injection looks at and changes.
struct Request {
  const Context* ctx = nullptr;  // the request's context; none means a background context
  Header header;
};

// The user-interface hook through which the interactive sign-in opens the user's browser.
class UI {
 public:
  virtual ~UI() = default;
  virtual Error OpenBrowser(std::string_view url) = 0;
};

class AuthConfig {
 public:
  virtual ~AuthConfig() = default;
  // Reads the secret filed under storage_key and sets the credential on the request's headers,
  // replacing any values the header had. `ui` may be null.
  virtual Error Inject(Request& req, std::string_view storage_key,
                       const authstore::StorePtr& store, UI* ui) const = 0;
  // The header that carries the credential.
  virtual std::string CredentialHeader() const = 0;
};

struct HeaderAuthConfig : AuthConfig {
  std::string Header;
  std::string ValuePrefix;

  HeaderAuthConfig() = default;
  HeaderAuthConfig(std::string header, std::string prefix)
      : Header(std::move(header)), ValuePrefix(std::move(prefix)) {}
  Error Inject(Request& req, std::string_view storage_key, const authstore::StorePtr& store,
               UI* ui) const override;
  std::string CredentialHeader() const override { return Header; }
};

struct BasicAuthConfig : AuthConfig {
  Error Inject(Request& req, std::string_view storage_key, const authstore::StorePtr& store,
               UI* ui) const override;
  std::string CredentialHeader() const override { return "Authorization"; }
};

// "velmar", "github" or "custom".
using OAuth2Provider = std::string;

struct OAuth2Config : AuthConfig {
  OAuth2Provider Provider;
  std::string ClientID;
  std::string ClientSecret;
  std::vector<std::string> Scopes;
  std::string AuthURL;
  std::string TokenURL;
  bool Interactive = false;   // Inject may run the interactive sign-in when no token is there
  std::string expected_email;  // handed to the sign-in flow

  Error Inject(Request& req, std::string_view storage_key, const authstore::StorePtr& store,
               UI* ui) const override;
  std::string CredentialHeader() const override { return "Authorization"; }
  // Whether the entry signs in with the maker's own identity provider.
  bool IsVelmar() const;
};

// The OAuth token source: the access token for a storage key (refreshed when needed), and the
// interactive flow that stores a new token under it. Replaceable so the token source can be
// installed by its owner and stood in for by tests; until one is installed both fail.
using GetTokenFunc = std::function<Result<std::string>(
    const Context& ctx, std::string_view key, const authstore::StorePtr& store,
    const OAuth2Config& config)>;
using OAuthFlowFunc = std::function<Error(const OAuth2Config& config, std::string_view key,
                                          const authstore::StorePtr& store, UI* ui)>;
HookRestorer ReplaceOAuthTokenSource(GetTokenFunc get_token, OAuthFlowFunc perform_flow);

// The hosts of the maker's identity provider: account sign-in, OAuth token and general API.
struct VelmarHosts {
  std::string Accounts = "accounts.velmar.com";
  std::string OAuthToken = "oauth2.velmar.com";
  std::string API = "api.velmar.com";
};
VelmarHosts GetVelmarHosts();
HookRestorer ReplaceVelmarHosts(VelmarHosts hosts);

bool IsVelmarAuthURL(std::string_view url);
bool IsVelmarTokenURL(std::string_view url);
// False for a null entry or one whose mechanism is not oauth2.
bool IsVelmarAuth(const brm::project_pb::TamselAuth* auth);

// Whether the client sent a credential of its own in the config's header (one that is not an
// environment handle the proxy replaces). `config` may be null.
bool ClientSuppliedCredential(const Header& headers,
                              const AuthConfig* config);

// Whether the request already carries exactly the credential the proxy would inject.
bool SentStoredCredential(const Header& headers, const AuthRule& rule,
                          const authstore::StorePtr& store);

// "" for an empty secret, else the first 16 hex digits of its SHA-256: tells whether a stored
// secret changed without keeping it.
std::string CredFingerprint(std::string_view secret);

}  // namespace hov::sandboxproxy
