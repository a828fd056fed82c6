#include "noctra/utils/workspacepath/workspacepath.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/fixtures/temp_dir.h"

#include "fs/local/local.h"
#include "noctra/utils/engineerrors/errors.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::utils {
namespace {

namespace stdfs = std::filesystem;

class WorkspacePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    for (const char* d : {"ws/app/src", "ws/app2", "outside", "extra", "home"}) {
      stdfs::create_directories(root_ / d);
    }
    stdfs::create_directory_symlink(root_ / "outside", root_ / "ws/app/escape");
    stdfs::create_directory_symlink(root_ / "ws/app/src", root_ / "outside/into");
    // A relative link whose ".." follows the link before it out of the workspace.
    stdfs::create_directories(root_ / "outside/sub");
    stdfs::create_directories(root_ / "outside/x");
    stdfs::create_directory_symlink(root_ / "outside/sub", root_ / "ws/app/esc");
    stdfs::create_symlink("esc/../x", root_ / "ws/app/evil");
    setenv("HOME", (root_ / "home").c_str(), 1);
    fs_ = fs::local::NewFS();
    workspaces_.Set(P("ws/app").Uri(), workspace_manager::WorkspaceInfo{});
  }
  fs::Path P(const std::string& rel) { return *fs::local::LocalPath((root_ / rel).string()); }
  Error Check(const std::string& rel, const workspace_manager::WorkspaceInfos* ws,
              std::span<const std::string> extra = {}) {
    return CheckPathInWorkspace(Context::Background(), ws, fs_, P(rel), extra);
  }

  testutil::TempDir tmp_{"wspath"};
  stdfs::path root_;
  fs::FileSystemPtr fs_;
  workspace_manager::WorkspaceInfos workspaces_;
};

bool IsRefusal(const Error& err) {
  const auto* m = As<ModelOutputError>(err);
  return m != nullptr && m->is_irrecoverable_ && m->should_show_model_ &&
         m->Subtype == ModelOutputErrorSubtype::kInvalidArgs;
}

TEST_F(WorkspacePathTest, Paths) {
  struct Case {
    const char* rel;
    bool allowed;
  } cases[] = {
      {"ws/app", true},             // the root itself
      {"ws/app/src/a.cc", true},    // a new file that does not exist yet
      {"ws/app2/x", false},         // sibling whose name begins with the root's
      {"ws/app/escape/f", false},   // link inside pointing outside
      {"ws/app/evil/new/f", false},  // evil -> esc/../x is outside/x, not ws/app/x
      {"outside/into/f", true},     // link outside pointing inside
      {"ws/app/../app2/y", false},  // ".." out of the root
      {"outside/f", false},
  };
  for (const auto& c : cases) {
    Error err = Check(c.rel, &workspaces_);
    EXPECT_EQ(!err, c.allowed) << c.rel << ": " << err.Message();
    if (err) {
      EXPECT_TRUE(IsRefusal(err)) << c.rel;
      EXPECT_NE(err.Message().find("path is not in a workspace which you have access to"),
                std::string::npos);
    }
  }
}

TEST_F(WorkspacePathTest, AbsentEmptyAndExtraWorkspaces) {
  EXPECT_FALSE(Check("outside/f", nullptr));  // nothing known about workspaces
  workspace_manager::WorkspaceInfos none;
  auto app_data = fs_->AppDataDir();
  ASSERT_TRUE(app_data.ok());
  auto scratch_file = app_data->Join("scratch").Join("notes.md");
  EXPECT_FALSE(CheckPathInWorkspace(Context::Background(), &none, fs_, scratch_file, {}));
  EXPECT_TRUE(IsRefusal(Check("ws/app/x", &none)));

  const std::vector<std::string> extra = {(root_ / "extra").string()};
  EXPECT_FALSE(Check("extra/f", &workspaces_, extra));
  const std::vector<std::string> relative = {"extra"};
  Error err = Check("ws/app/f", &workspaces_, relative);
  ASSERT_TRUE(err);
  EXPECT_FALSE(IsRefusal(err));
  EXPECT_NE(err.Message().find("must be an absolute path"), std::string::npos) << err.Message();
}

TEST_F(WorkspacePathTest, EnterpriseConfig) {
  auto check = [&](const brm::noctra_pb::EnterpriseToolConfig* cfg) {
    return ValidatePathWithEnterpriseConfig(Context::Background(), &workspaces_, cfg, fs_,
                                            P("outside/f"));
  };
  EXPECT_TRUE(check(nullptr));  // no configuration: the check applies
  brm::noctra_pb::EnterpriseToolConfig cfg;
  EXPECT_FALSE(check(&cfg));  // flag unset
  cfg.set_enforce_workspace_validation(false);
  EXPECT_FALSE(check(&cfg));
  cfg.set_enforce_workspace_validation(true);
  EXPECT_TRUE(check(&cfg));
  cfg.add_custom_workspace((root_ / "outside").string());
  EXPECT_FALSE(check(&cfg));
}

// The file opened is the one the check judged: inside, or nothing.
TEST_F(WorkspacePathTest, OpenValidatedPathOpensOnlyWhatTheCheckJudged) {
  auto open = [&](const std::string& rel, const brm::noctra_pb::EnterpriseToolConfig* cfg) {
    return OpenValidatedPath(Context::Background(), &workspaces_, cfg, fs_, P(rel),
                             O_WRONLY | O_CREAT | O_APPEND, 0644);
  };
  Result<int> fd = open("ws/app/src/new.txt", nullptr);
  ASSERT_TRUE(fd.ok()) << fd.error().Message();
  ASSERT_EQ(::write(*fd, "hi", 2), 2);
  ::close(*fd);
  EXPECT_TRUE(stdfs::exists(root_ / "ws/app/src/new.txt"));

  for (const char* rel : {"ws/app/escape/f", "ws/app/evil/f", "outside/f"}) {
    Result<int> refused = open(rel, nullptr);
    ASSERT_FALSE(refused.ok()) << rel;
    EXPECT_TRUE(IsRefusal(refused.error())) << rel;
  }
  brm::noctra_pb::EnterpriseToolConfig off;
  Result<int> unchecked = open("outside/f", &off);
  ASSERT_TRUE(unchecked.ok()) << unchecked.error().Message();
  ::close(*unchecked);
  stdfs::remove(root_ / "outside/f");

  // A directory flipping between a real one and a link out of the workspace while files are
  // opened below it: never is a file created where the link points.
  stdfs::create_directories(root_ / "ws/app/flip");
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    const std::string flip = (root_ / "ws/app/flip").string();
    const std::string real = (root_ / "ws/app/flip.real").string();
    while (!stop.load()) {
      ::rename(flip.c_str(), real.c_str());
      ::symlink((root_ / "outside").c_str(), flip.c_str());
      ::unlink(flip.c_str());
      ::rename(real.c_str(), flip.c_str());
    }
  });
  for (int i = 0; i < 2000; ++i) {
    Result<int> r = open("ws/app/flip/f", nullptr);
    if (r.ok()) ::close(*r);
  }
  stop = true;
  flipper.join();
  EXPECT_FALSE(stdfs::exists(root_ / "outside/f"));
}

}  // namespace
}  // namespace hov::noctra::utils
