#include "noctra/command/sandboxproxy/credentialkey/credentialkey.h"

#include <openssl/sha.h>

#include <algorithm>
#include <string_view>

#include "base/strings/strings.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::credentialkey {
namespace {

namespace pb = brm::project_pb;

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ProviderName(int value) {
  const std::string& name = pb::OAuth2Config::Provider_Name(value);
  return name.empty() ? std::to_string(value) : name;
}

}  // namespace

std::vector<std::string> CanonicalHosts(
    const google::protobuf::RepeatedPtrField<pb::TamselRule>& rules) {
  std::vector<std::string> hosts;
  hosts.reserve(rules.size());
  for (const pb::TamselRule& r : rules) {
    std::string h = strings::ToLowerASCII(strings::TrimSpace(r.host()));
    if (!h.empty()) hosts.push_back(std::move(h));
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

std::string Key(const pb::TamselAuth* auth) {
  std::vector<std::string> hosts;
  std::string mechanism = "unknown";
  std::vector<std::string> parts;
  if (auth != nullptr) {
    hosts = CanonicalHosts(auth->rules());
    switch (auth->auth_case()) {
      case pb::TamselAuth::kOauth2: {
        const pb::OAuth2Config& o = auth->oauth2();
        std::vector<std::string> scopes(o.scopes().begin(), o.scopes().end());
        std::sort(scopes.begin(), scopes.end());
        mechanism = "oauth2";
        // The client secret is left out: rotating it must not orphan stored tokens.
        parts = {ProviderName(o.provider()), o.client_id(), o.auth_url(), o.token_url(),
                 Join(scopes, " ")};
        break;
      }
      case pb::TamselAuth::kHeaderAuth:
        mechanism = "apikey";
        parts = {strings::ToLowerASCII(auth->header_auth().header()), auth->header_auth().value_prefix()};
        break;
      case pb::TamselAuth::kTokenAuth:
        // Same key as a header entry "Authorization" with prefix "Bearer " on the same hosts.
        mechanism = "apikey";
        parts = {"authorization", "Bearer "};
        break;
      case pb::TamselAuth::kBasicAuth:
        mechanism = "basic";
        break;
      default:
        break;
    }
  }
  std::string input = mechanism + "\n" + Join(parts, "\n") + "\n" + Join(hosts, ",");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key = mechanism + ":";
  for (int i = 0; i < 8; ++i) {
    key += kHex[digest[i] >> 4];
    key += kHex[digest[i] & 0xf];
  }
  return key;
}

}  // namespace hov::credentialkey
