// Test fixture: a temporary per-user directory whose configuration directory holds plugins, and
// a log sink that keeps the lines written.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fs/fsutil/fsutil.h"
#include "fs/local/local.h"
#include "gtest/gtest.h"
#include "testing/fixtures/log_capture.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::testutil {

class PluginDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    fs::local::ResetDirectories();
    fs::ResetDirectories();
    fs::local::SetPellixDir(root_.string(), nullptr);
    fs_ = fs::local::NewFS();
    config_ = root_ / "config";
    sink_ = std::make_unique<LogCapture>();
  }
  void TearDown() override {
    sink_.reset();
    fs::local::ResetDirectories();
  }

  // Writes a file below the configuration directory, creating its parents.
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::path p = config_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  void Mkdir(const std::string& rel) { std::filesystem::create_directories(config_ / rel); }
  fs::Path PluginDir(const std::string& name) {
    return fs::AbsolutePath((config_ / "plugins" / name).string(), fs_).value();
  }

  TempDir tmp_{"plugins"};
  std::filesystem::path root_;
  std::filesystem::path config_;
  fs::FileSystemPtr fs_;
  std::unique_ptr<LogCapture> sink_;  // the log lines of the test
};

}  // namespace hov::testutil
