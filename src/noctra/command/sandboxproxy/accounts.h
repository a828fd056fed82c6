// The signed-in accounts of an auth entry, as filed in the auth store under the entry's
// credential key K: K+"_ACCOUNTS" (JSON array of IDs in registration order), K+"_DEFAULT" (the
// default ID), K+"@"+ID (the credential), K+"@"+ID+"_IDENTITY" and K+"@"+ID+"_LABEL".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"
#include "utils/authstore/authstore.h"

namespace brm::project_pb {
class TamselAuth;
}  // namespace brm::project_pb

namespace hov::sandboxproxy {

struct Account {
  std::string ID;
  std::string Alias;  // the identity, else "account-" + ID
  std::string Identity;
  std::string Label;
  std::string StorageKey;  // K + "@" + ID
  bool Default = false;
};

// The entry's signed-in accounts in registration order, exactly one of them Default when any.
// With a null store the plugin auth store in the user's scope is opened; failing to open it is
// the only error.
Result<std::vector<Account>> ListAccounts(const brm::project_pb::TamselAuth& auth,
                                          const authstore::StorePtr& store);

// The listed IDs; empty on a read error or a value that is not a JSON array of strings.
std::vector<std::string> ListAccountIDs(std::string_view key,
                                        const authstore::StorePtr& store);
// The accounts of key K whose credential is present and non-empty, with Default set.
std::vector<Account> StoredAccounts(std::string_view key,
                                    const authstore::StorePtr& store);

}  // namespace hov::sandboxproxy
