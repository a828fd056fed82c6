// Test fixture: a secrets file in a fresh temporary directory, which is also the user
// configuration directory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"
#include "utils/authstore/authstore.h"

namespace hov::testutil {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    // Keep the saved user scope of the plugin store inside the sandbox.
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    ::unsetenv("HOVERMANTLE_CREDENTIAL_SCOPE");
    store_ = authstore::NewFileStore((root_ / "secrets.json").string());
  }
  void TearDown() override {
    authstore::ClearSavedScope();
  }
  void Put(const std::string& key, const std::string& value) {
    ASSERT_FALSE(store_->Set(key, value)) << key;
  }

  TempDir tmp_{"credentials"};
  std::filesystem::path root_;
  authstore::StorePtr store_;
  HookRestorer scope_hooks_;  // the resolver and provider a test installs
};

}  // namespace hov::testutil
