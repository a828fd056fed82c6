// Fixtures for the artifacts tests: a local file system whose application data
// directory is a fresh temporary directory, and an in-memory one with a fixed
// application data directory.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fs/local/local.h"
#include "fs/path.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/fs/mem_fs.h"

namespace hov::testutil {

class LocalAppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::local::ResetDirectories();
    fs_ = fs::local::NewFS();
    fs::local::SetPellixDir(tmp_.path(), fs_);
    Result<fs::Path> app = fs_->AppDataDir();
    ASSERT_TRUE(app.ok()) << app.error().Message();
    app_ = app->DisplayString();
    ASSERT_TRUE(app_.starts_with(tmp_.path() + "/")) << app_;
    app_rel_ = app_.substr(tmp_.path().size() + 1);
  }
  void TearDown() override { fs::local::ResetDirectories(); }

  // The operating-system path of rel inside the application data directory.
  std::string AppPath(const std::string& rel) const {
    return rel.empty() ? app_ : app_ + "/" + rel;
  }
  Result<fs::Path> At(const std::string& rel) const { return fs::AbsolutePath(AppPath(rel), fs_); }
  // Writes a file at rel inside the application data directory, with its
  // parents.
  void Put(const std::string& rel, const std::string& data) const {
    tmp_.Write(app_rel_ + "/" + rel, data);
  }
  std::string Get(const std::string& rel) const {
    std::ifstream in(AppPath(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempDir tmp_{"artifacts"};
  fs::FileSystemPtr fs_;
  std::string app_;
  std::string app_rel_;  // app_ relative to tmp_
};

// An in-memory file system whose application data directory is "app", with a
// switchable RemoveAll failure.
class AppMemFS : public MemFS {
 public:
  static std::shared_ptr<AppMemFS> Make() {
    auto f = std::make_shared<AppMemFS>();
    f->me_ = f;
    return f;
  }
  Result<fs::Path> AppDataDir() const override { return fs::Path::OnFS(me_.lock(), "app"); }
  Error RemoveAll(const Context& ctx, std::string_view path) const override {
    if (remove_all_error) return remove_all_error;
    return MemFS::RemoveAll(ctx, path);
  }
  Error remove_all_error;

 private:
  std::weak_ptr<fs::FileSystem> me_;
};

}  // namespace hov::testutil
