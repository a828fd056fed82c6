// The credential key: a short, stable text that identifies one credential independently of the
// name under which a plugin declares its auth entry. Every stored secret, account list and
// sign-in state is filed under it. Kept in its own small package so that code outside the
// credential proxy can compute it without depending on the proxy.
#pragma once

#include <string>
#include <vector>

#include "google/protobuf/repeated_ptr_field.h"

namespace brm::project_pb {
class TamselAuth;
class TamselRule;
}  // namespace brm::project_pb

namespace hov::credentialkey {

// "<mechanism>:<16 lower-case hex digits>", mechanism one of "oauth2", "apikey", "basic",
// "unknown". Entries that differ only in host order, case, surrounding blanks or duplicates, in
// scope order or in the client secret get the same key. `auth` may be null.
std::string Key(const brm::project_pb::TamselAuth* auth);
inline std::string Key(const brm::project_pb::TamselAuth& auth) { return Key(&auth); }

// The rules' hosts trimmed and lower-cased, empty ones dropped, sorted and deduplicated.
std::vector<std::string> CanonicalHosts(
    const google::protobuf::RepeatedPtrField<brm::project_pb::TamselRule>& rules);

}  // namespace hov::credentialkey
