#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "absl/cleanup/cleanup.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "noctra/command/sandboxproxy/credentialkey/credentialkey.h"
#include "noctra/utils/pluginauth/pluginauth.h"
#include "testing/noctra/plugins.h"
#include "project_pb/tamsel_config.pb.h"
#include "utils/authstore/authstore.h"

namespace hov::noctra::utils {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class DescribePluginAuthTest : public testutil::PluginDirTest {
 protected:
  void SetUp() override {
    PluginDirTest::SetUp();
    store_ = authstore::NewFileStore((root_ / "secrets.json").string());
  }
  authstore::StorePtr store_;
};

TEST_F(DescribePluginAuthTest, DescribesValidProvidersWithAccounts) {
  Write("plugins/zeta/auth.json", R"({"providers":{
    "svc":{"type":"api_key","domains":["*.example.com"],"apiKey":{"header":"X-Key"},
           "description":"The service","setupInstructions":"Paste a key",
           "setupUrl":"ftp://host/x","domain":"typo, ignored when describing",
           "oauth2":{"scopes":["not-for-api-keys"]}},
    "gh":{"type":"oauth2","domains":[" github.com "],"clis":["/usr/bin/gh"],
          "oauth2":{"authorizeUrl":"https://github.com/a","tokenUrl":"https://github.com/t",
                    "clientId":"c","scopes":["repo","read:org"]},
          "setupUrl":"http://github.com:8080/settings"},
    "opt":{"type":"api_key","domains":["x.com"],"optional":true},
    "broken":{"type":"api_key"}}})");
  Write("plugins/zeta/bin/tool1", "#!/bin/sh\n");
  Mkdir("plugins/zeta/bin/subdir");
  Write("plugins/alpha/auth.json",
        R"({"providers":{"k":{"type":"api_key","domains":["a.com"],"setupUrl":"https:///p"}}})");
  Write("plugins/bad/auth.json", "{not json");
  Mkdir("plugins/none");
  Write("plugins/README", "not a plugin");

  // Two accounts for "svc", the second one the default.
  brm::project_pb::TamselAuth svc;
  svc.add_rules()->set_host("*.example.com");
  svc.mutable_header_auth()->set_header("X-Key");
  svc.mutable_header_auth()->set_value_prefix("");
  const std::string k = credentialkey::Key(svc);
  ASSERT_FALSE(store_->Set(k + "_ACCOUNTS", R"(["1","2"])"));
  ASSERT_FALSE(store_->Set(k + "@1", "key-1"));
  ASSERT_FALSE(store_->Set(k + "@2", "key-2"));
  ASSERT_FALSE(store_->Set(k + "@2_IDENTITY", "me@example.com"));
  ASSERT_FALSE(store_->Set(k + "_DEFAULT", "2"));

  Result<std::vector<PluginAuthProviderInfo>> got = DescribePluginAuth(Context(), fs_, store_, "");
  ASSERT_TRUE(got.ok()) << got.error().Message();
  std::vector<std::string> names;
  for (const PluginAuthProviderInfo& p : *got) names.push_back(p.Plugin + "/" + p.Provider);
  EXPECT_THAT(names, ElementsAre("alpha/k", "zeta/gh", "zeta/opt", "zeta/svc"));

  const PluginAuthProviderInfo& alpha = (*got)[0];
  EXPECT_THAT(alpha.CLIs, IsEmpty());  // no bin directory
  EXPECT_EQ(alpha.SetupURL, "");       // no host
  EXPECT_FALSE(alpha.Connected);

  const PluginAuthProviderInfo& gh = (*got)[1];
  EXPECT_EQ(gh.Type, "oauth2");
  EXPECT_THAT(gh.Domains, ElementsAre(" github.com "));  // as declared
  EXPECT_THAT(gh.Scopes, ElementsAre("repo", "read:org"));
  EXPECT_THAT(gh.CLIs, ElementsAre("gh"));  // declared CLIs win over the bin directory
  EXPECT_EQ(gh.SetupURL, "http://github.com:8080/settings");

  const PluginAuthProviderInfo& opt = (*got)[2];
  EXPECT_TRUE(opt.Optional);
  EXPECT_THAT(opt.CLIs, IsEmpty());  // optional providers never get the bin programs

  const PluginAuthProviderInfo& s = (*got)[3];
  EXPECT_EQ(s.StorageKey, k);
  EXPECT_THAT(s.CLIs, ElementsAre("tool1"));
  EXPECT_THAT(s.Scopes, IsEmpty());
  EXPECT_TRUE(s.Connected);
  ASSERT_THAT(s.Accounts, SizeIs(2));
  EXPECT_EQ(s.Accounts[0].Alias, "account-1");
  EXPECT_EQ(s.Accounts[1].Alias, "me@example.com");
  EXPECT_TRUE(s.Accounts[1].Default);
  EXPECT_EQ(s.Description, "The service");
  EXPECT_EQ(s.SetupInstructions, "Paste a key");
  EXPECT_EQ(s.SetupURL, "");

  EXPECT_THAT(sink_->Matching("plugin zeta provider broken: missing required field"),
              SizeIs(1));
  EXPECT_THAT(sink_->Matching("invalid auth.json in "), SizeIs(1));
  EXPECT_THAT(sink_->Matching("invalid setupUrl \"ftp://host/x\" (want http(s) URL)"),
              SizeIs(1));
  EXPECT_THAT(sink_->Matching("invalid setupUrl \"https:///p\""), SizeIs(1));
  EXPECT_THAT(sink_->Matching("failed to read auth.json"), IsEmpty());  // missing is quiet

  // The filter names one plugin exactly.
  got = DescribePluginAuth(Context(), fs_, store_, "alpha");
  ASSERT_TRUE(got.ok());
  ASSERT_THAT(*got, SizeIs(1));
  EXPECT_EQ((*got)[0].Plugin, "alpha");
  EXPECT_THAT(DescribePluginAuth(Context(), fs_, store_, "alp").value(), IsEmpty());
}

TEST_F(DescribePluginAuthTest, PluginLinkedIntoThePluginsDirectoryIsDescribed) {
  // A plugin under development is often a symbolic link to its working copy; the proxy injects
  // its credentials, so it must be described too. Links to files and dangling links are not
  // plugins and are skipped quietly.
  const std::filesystem::path work = root_ / "work" / "linked";
  std::filesystem::create_directories(work / "bin");
  std::ofstream(work / "auth.json")
      << R"({"providers":{"k":{"type":"api_key","domains":["l.com"]}}})";
  std::ofstream(work / "bin" / "tool");
  std::ofstream(root_ / "work" / "file") << "x";
  Mkdir("plugins");
  std::filesystem::create_directory_symlink(work, config_ / "plugins" / "linked");
  std::filesystem::create_symlink(root_ / "work" / "file", config_ / "plugins" / "to-file");
  std::filesystem::create_symlink(root_ / "missing", config_ / "plugins" / "dangling");

  Result<std::vector<PluginAuthProviderInfo>> got = DescribePluginAuth(Context(), fs_, store_, "");
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ASSERT_THAT(*got, SizeIs(1));
  EXPECT_EQ((*got)[0].Plugin, "linked");
  EXPECT_EQ((*got)[0].Provider, "k");
  EXPECT_THAT((*got)[0].CLIs, ElementsAre("tool"));
  EXPECT_THAT(sink_->Lines(), IsEmpty());
  EXPECT_THAT(DescribePluginAuth(Context(), fs_, store_, "linked").value(), SizeIs(1));
}

TEST_F(DescribePluginAuthTest, EmptyAndMissingInputs) {
  EXPECT_THAT(DescribePluginAuth(Context(), nullptr, store_, "").value(), IsEmpty());
  // No plugins directory at all.
  EXPECT_THAT(DescribePluginAuth(Context(), fs_, store_, "").value(), IsEmpty());
  Write("plugins/p/auth.json", R"({"providers":{}})");
  EXPECT_THAT(DescribePluginAuth(Context(), fs_, store_, "").value(), IsEmpty());
  // A plugins path that is not a directory is a real failure.
  std::filesystem::remove_all(config_ / "plugins");
  Write("plugins", "file");
  Result<std::vector<PluginAuthProviderInfo>> got = DescribePluginAuth(Context(), fs_, store_, "");
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().Message(), HasSubstr("failed to read plugins directory: "));
}

TEST_F(DescribePluginAuthTest, WithoutAStoreOpensThePluginStore) {
  Write("plugins/p/auth.json", R"({"providers":{"k":{"type":"api_key","domains":["a.com"]}}})");
  // Put the variable back afterwards: later tests of this binary read it too.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  auto restore = absl::MakeCleanup([&old] {
    if (old) {
      ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  });
  ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
  // No store given: the plugin store is opened (no accounts stored there yet).
  Result<std::vector<PluginAuthProviderInfo>> got = DescribePluginAuth(Context(), fs_, nullptr, "");
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ASSERT_THAT(*got, SizeIs(1));
  EXPECT_FALSE((*got)[0].Connected);

  ::setenv("XDG_CONFIG_HOME", "not/absolute", 1);
  got = DescribePluginAuth(Context(), fs_, nullptr, "");
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().Message(),
              HasSubstr("failed to open credential store: cannot determine user config dir"));
}

}  // namespace
}  // namespace hov::noctra::utils
