// Test fixture: a temporary per-user directory whose configuration directory holds plugins, and
// a log sink that keeps the lines written.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "base/logsink/logsink.h"
#include "fs/fsutil/fsutil.h"
#include "fs/local/local.h"
#include "gtest/gtest.h"

namespace hov::noctra::utils::testing {

class CaptureSink : public logsink::Text {
 public:
  std::pair<int, Error> Emit(const logsink::Meta&, std::string_view line) override {
    absl::MutexLock l(&mu_);
    lines_.emplace_back(line);
    return {static_cast<int>(line.size()), nullptr};
  }
  bool Enabled(const logsink::Meta&) override { return true; }
  std::vector<std::string> Lines() {
    absl::MutexLock l(&mu_);
    return lines_;
  }
  // Lines that contain text.
  std::vector<std::string> Matching(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& l : Lines()) {
      if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
  }

 private:
  absl::Mutex mu_;
  std::vector<std::string> lines_ ABSL_GUARDED_BY(mu_);
};

class PluginDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hov_plugins_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::local::ResetDirectories();
    fs::ResetDirectories();
    fs::local::SetPellixDir(root_.string(), nullptr);
    fs_ = fs::local::NewFS();
    config_ = root_ / "config";
    sink_ = std::make_shared<CaptureSink>();
    old_sinks_ = logsink::ReplaceTextSinks({sink_});
  }
  void TearDown() override {
    logsink::ReplaceTextSinks(*old_sinks_);
    fs::local::ResetDirectories();
    std::filesystem::remove_all(root_);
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

  std::filesystem::path root_;
  std::filesystem::path config_;
  fs::FileSystemPtr fs_;
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<const logsink::TextSinkList> old_sinks_;
};

}  // namespace hov::noctra::utils::testing
