#include "noctra/command/sandboxproxy/accounts.h"

#include <stdlib.h>

#include "gtest/gtest.h"
#include "noctra/command/sandboxproxy/credentialkey/credentialkey.h"
#include "testing/noctra/credentials.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::sandboxproxy {
namespace {

using AccountsTest = testutil::StoreTest;

std::vector<std::string> Summary(const std::vector<Account>& accounts) {
  std::vector<std::string> out;
  for (const Account& a : accounts) {
    out.push_back(a.ID + " " + a.Alias + " [" + a.Label + "] " + a.StorageKey +
                  (a.Default ? " default" : ""));
  }
  return out;
}

TEST_F(AccountsTest, ListsSignedInAccountsWithTheirDefault) {
  brm::project_pb::TamselAuth auth;
  auth.add_rules()->set_host("api.example.com");
  auth.mutable_header_auth()->set_header("X-Key");
  const std::string k = credentialkey::Key(auth);

  EXPECT_TRUE(ListAccounts(auth, store_).value().empty());

  Put(k + "_ACCOUNTS", R"(["1","2","3","4"])");
  Put(k + "@1", "secret-1");
  Put(k + "@2", "");  // signed out: not an account
  Put(k + "@3", "secret-3");
  Put(k + "@3_IDENTITY", "me@example.com");
  Put(k + "@3_LABEL", "work");
  // "4" holds no credential at all.
  EXPECT_EQ(Summary(ListAccounts(auth, store_).value()),
            (std::vector<std::string>{"1 account-1 [] " + k + "@1 default",
                                      "3 me@example.com [work] " + k + "@3"}));

  Put(k + "_DEFAULT", "3");
  std::vector<Account> got = ListAccounts(auth, store_).value();
  EXPECT_FALSE(got[0].Default);
  EXPECT_TRUE(got[1].Default);
  // A default that names no listed account falls back to the first.
  Put(k + "_DEFAULT", "2");
  got = ListAccounts(auth, store_).value();
  EXPECT_TRUE(got[0].Default);
  EXPECT_FALSE(got[1].Default);
}

TEST_F(AccountsTest, MalformedAccountListsAreEmpty) {
  for (const char* raw : {"not json", R"({"1":true})", R"(["1",2])"}) {
    Put("K_ACCOUNTS", raw);
    Put("K@1", "s");
    EXPECT_TRUE(ListAccountIDs("K", store_).empty()) << raw;
    EXPECT_TRUE(StoredAccounts("K", store_).empty()) << raw;
  }
}

TEST_F(AccountsTest, WithoutAStoreUsesThePluginStoreInTheUserScope) {
  ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  brm::project_pb::TamselAuth auth;
  auth.mutable_basic_auth();
  const std::string k = credentialkey::Key(auth);
  authstore::StorePtr file =
      authstore::NewFileStore((root_ / "hovermantle" / "plugin-secrets.json").string());
  ASSERT_FALSE(file->Set("u7/" + k + "_ACCOUNTS", R"(["1"])"));
  ASSERT_FALSE(file->Set("u7/" + k + "@1", "s"));

  // The user is not known yet: nothing can be read, which lists no accounts.
  scope_hooks_ = authstore::ReplaceUserIDResolver(
      [] { return std::pair<std::string, bool>("", false); });
  EXPECT_TRUE(ListAccounts(auth, nullptr).value().empty());
  scope_hooks_ = authstore::ReplaceUserScopeProvider(
      [] { return std::pair<std::string, bool>("u7", true); });
  EXPECT_EQ(ListAccounts(auth, nullptr).value().size(), 1u);

  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_FALSE(ListAccounts(auth, nullptr).ok());
}

}  // namespace
}  // namespace hov::sandboxproxy
