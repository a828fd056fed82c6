// Test fixture: a secrets file in a fresh temporary directory.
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
    store_ = authstore::NewFileStore((root_ / "secrets.json").string());
  }
  void TearDown() override {
    authstore::SetUserScopeProvider(nullptr);
    std::filesystem::remove_all(root_);
  }
  void Put(const std::string& key, const std::string& value) {
    ASSERT_FALSE(store_->Set(key, value)) << key;
  }

  std::filesystem::path root_;
  authstore::StorePtr store_;
};

}  // namespace hov::sandboxproxy::testing
