#include "noctra/command/sandboxproxy/accounts.h"

#include <utility>

#include "base/json/parse.h"
#include "noctra/command/sandboxproxy/credentialkey/credentialkey.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::sandboxproxy {
namespace {

// A read error counts as no value.
std::string ReadOrEmpty(const authstore::StorePtr& store, const std::string& key) {
  Result<std::string> v = store->Get(key);
  return v.ok() ? *std::move(v) : std::string();
}

}  // namespace

std::vector<std::string> ListAccountIDs(std::string_view key, const authstore::StorePtr& store) {
  std::vector<std::string> ids;
  std::string raw = ReadOrEmpty(store, std::string(key) + "_ACCOUNTS");
  if (raw.empty()) return ids;
  Result<json::Value> doc = json::Parse(raw);
  if (!doc.ok() || !doc->is_array()) return ids;
  for (const json::Value& e : *doc) {
    if (!e.is_string()) return {};
    ids.push_back(e.get<std::string>());
  }
  return ids;
}

std::vector<Account> StoredAccounts(std::string_view key, const authstore::StorePtr& store) {
  std::vector<Account> out;
  std::string k(key);
  for (std::string& id : ListAccountIDs(key, store)) {
    std::string storage_key = k + "@" + id;
    // An ID whose credential is missing or empty is not signed in.
    if (ReadOrEmpty(store, storage_key).empty()) continue;
    Account a;
    a.Identity = ReadOrEmpty(store, storage_key + "_IDENTITY");
    a.Label = ReadOrEmpty(store, storage_key + "_LABEL");
    a.Alias = a.Identity.empty() ? "account-" + id : a.Identity;
    a.ID = std::move(id);
    a.StorageKey = std::move(storage_key);
    out.push_back(std::move(a));
  }
  if (out.empty()) return out;
  std::string def = ReadOrEmpty(store, k + "_DEFAULT");
  Account* chosen = &out.front();
  for (Account& a : out) {
    if (a.ID == def) {
      chosen = &a;
      break;
    }
  }
  chosen->Default = true;
  return out;
}

Result<std::vector<Account>> ListAccounts(const brm::project_pb::TamselAuth& auth,
                                          const authstore::StorePtr& store) {
  authstore::StorePtr s = store;
  if (s == nullptr) {
    HOV_ASSIGN_OR_RETURN(s, authstore::NewPluginAuthStore());
  }
  return StoredAccounts(credentialkey::Key(auth), s);
}

}  // namespace hov::sandboxproxy
