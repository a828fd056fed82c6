// Test helpers: a temporary directory on the local file system and a decorator that forwards
// every operation to the file system it wraps, for tests to override one operation.
#pragma once

#include <cstdlib>
#include <string>

#include "fs/filesystem.h"
#include "fs/local/local.h"
#include "fs/path.h"
#include "gtest/gtest.h"

namespace hov::fs::testing {

class ForwardingFS : public FileSystem, public WrapperFS {
 public:
  explicit ForwardingFS(FileSystemPtr inner) : inner_(std::move(inner)) {}

  Result<Path> AppDataDir() const override { return inner_->AppDataDir(); }
  Result<Path> PellixDir() const override { return inner_->PellixDir(); }
  Error MkdirAll(const Context& ctx, std::string_view p, FileMode m) const override {
    return inner_->MkdirAll(ctx, p, m);
  }
  Result<std::vector<DirEntry>> ReadDir(const Context& ctx, std::string_view p) const override {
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
  Result<FileInfo> Stat(const Context& ctx, std::string_view p) const override {
    return inner_->Stat(ctx, p);
  }
  std::string URISchemePrefix() const override { return inner_->URISchemePrefix(); }
  Error WriteFile(const Context& ctx, std::string_view p, std::string_view d,
                  FileMode m) const override {
    return inner_->WriteFile(ctx, p, d, m);
  }
  FileSystemPtr Unwrap() const override { return inner_; }

 protected:
  FileSystemPtr inner_;
};

// A fresh directory below the temporary directory, removed afterwards. `root_` is that directory
// as a Path on `fs_` (a plain local file system unless a test wraps it).
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = local::TempDir().LocalPath().value() + "/fs_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    os_dir_ = tmpl;
    fs_ = local::NewOsFS("").value();
    root_ = OnFS(fs_);
  }
  void TearDown() override { (void)root_.RemoveAll(ctx_); }

  // The temporary directory as a Path on fs.
  Path OnFS(const FileSystemPtr& fs) const { return Path::OnFS(fs, os_dir_.substr(1)); }

  void Write(const std::string& rel, const std::string& data = "", FileMode mode = 0644) {
    Path p = root_.Join(rel);
    ASSERT_FALSE(p.Dir().MkdirAll(ctx_, 0755));
    ASSERT_FALSE(p.WriteFile(ctx_, data, mode));
  }
  void Mkdir(const std::string& rel) { ASSERT_FALSE(root_.Join(rel).MkdirAll(ctx_, 0755)); }

  Context ctx_ = Context::Background();
  std::string os_dir_;
  FileSystemPtr fs_;
  Path root_;
};

}  // namespace hov::fs::testing
