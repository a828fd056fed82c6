// Test helpers: a temporary directory on the local file system and a decorator that forwards
// every operation to the file system it wraps, for tests to override one operation.
#pragma once

#include <string>

#include "fs/filesystem.h"
#include "fs/local/local.h"
#include "fs/path.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::testutil {

class ForwardingFS : public fs::FileSystem, public fs::WrapperFS {
 public:
  explicit ForwardingFS(fs::FileSystemPtr inner) : inner_(std::move(inner)) {}

  Result<fs::Path> AppDataDir() const override { return inner_->AppDataDir(); }
  Result<fs::Path> PellixDir() const override { return inner_->PellixDir(); }
  Error MkdirAll(const Context& ctx, std::string_view p, fs::FileMode m) const override {
    return inner_->MkdirAll(ctx, p, m);
  }
  Result<std::vector<fs::DirEntry>> ReadDir(const Context& ctx, std::string_view p) const override {
    return inner_->ReadDir(ctx, p);
  }
  Result<std::string> ReadFile(const Context& ctx, std::string_view p) const override {
    return inner_->ReadFile(ctx, p);
  }
  Error Remove(const Context& ctx, std::string_view p) const override {
    return inner_->Remove(ctx, p);
  }
  Error RemoveAll(const Context& ctx, std::string_view p) const override {
    return inner_->RemoveAll(ctx, p);
  }
  Error Rename(const Context& ctx, std::string_view a, std::string_view b) const override {
    return inner_->Rename(ctx, a, b);
  }
  Result<fs::FileInfo> Stat(const Context& ctx, std::string_view p) const override {
    return inner_->Stat(ctx, p);
  }
  std::string URISchemePrefix() const override { return inner_->URISchemePrefix(); }
  Error WriteFile(const Context& ctx, std::string_view p, std::string_view d,
                  fs::FileMode m) const override {
    return inner_->WriteFile(ctx, p, d, m);
  }
  fs::FileSystemPtr Unwrap() const override { return inner_; }

 protected:
  fs::FileSystemPtr inner_;
};

// A fresh temporary directory, removed afterwards. `root_` is that directory
// as a path on `fs_` (a plain local file system unless a test wraps it).
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_dir_ = tmp_.path();
    fs_ = fs::local::NewOsFS("").value();
    root_ = OnFS(fs_);
  }
  void TearDown() override { (void)root_.RemoveAll(ctx_); }

  // The temporary directory as a path on file_system.
  fs::Path OnFS(const fs::FileSystemPtr& file_system) const {
    return fs::Path::OnFS(file_system, os_dir_.substr(1));
  }

  void Write(const std::string& rel, const std::string& data = "", fs::FileMode mode = 0644) {
    fs::Path p = root_.Join(rel);
    ASSERT_FALSE(p.Dir().MkdirAll(ctx_, 0755));
    ASSERT_FALSE(p.WriteFile(ctx_, data, mode));
  }
  void Mkdir(const std::string& rel) { ASSERT_FALSE(root_.Join(rel).MkdirAll(ctx_, 0755)); }

  TempDir tmp_{"fs_test"};
  Context ctx_ = Context::Background();
  std::string os_dir_;
  fs::FileSystemPtr fs_;
  fs::Path root_;
};

}  // namespace hov::testutil
