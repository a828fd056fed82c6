// Test fixture: a secrets file in a fresh temporary directory, which is also the user
// configuration directory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "noctra/utils/authstore/authstore.h"

namespace hov::sandboxproxy::testing {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hov_sandboxproxy_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Keep the saved user scope of the plugin store inside the sandbox.
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    ::unsetenv("HOVERMANTLE_CREDENTIAL_SCOPE");
    store_ = authstore::NewFileStore((root_ / "secrets.json").string());
  }
  void TearDown() override {
    authstore::SetUserScopeProvider(nullptr);
    authstore::SetUserIDResolver(nullptr);
    authstore::ClearSavedScope();
    std::filesystem::remove_all(root_);
  }
  void Put(const std::string& key, const std::string& value) {
    ASSERT_FALSE(store_->Set(key, value)) << key;
  }

  std::filesystem::path root_;
  authstore::StorePtr store_;
};

}  // namespace hov::sandboxproxy::testing
