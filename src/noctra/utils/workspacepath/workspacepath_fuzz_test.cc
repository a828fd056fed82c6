// Fuzzes the workspace check with hostile roots and paths over a tree of links: it answers
// every text without aborting or hanging, and a path it lets through really lies in the
// workspace, as the kernel resolves it.
//
// An input is two lines, the workspace root's text and the path's text; "@" stands for the
// temporary tree, which holds the workspace ws/app, a directory outside it and links between
// them (escapes, loops, a tripling tree and a long chain).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fs/local/local.h"
#include "fs/uri.h"
#include "gtest/gtest.h"
#include "noctra/utils/workspacepath/workspacepath.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/fuzz/fuzz.h"

namespace hov::noctra::utils {
namespace {

namespace stdfs = std::filesystem;

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  std::free(real);
  return out;
}

bool Within(const std::string& path, const std::string& root) {
  if (root == "/") return path.starts_with('/');
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

class WorkspaceCheckFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"ws/app/src", "ws/app2", "outside/sub", "outside/x", "home"}) {
      stdfs::create_directories(base_ + "/" + d);
    }
    const auto link = [&](const std::string& target, const std::string& at) {
      stdfs::create_symlink(target, base_ + "/" + at);
    };
    link(base_ + "/outside", "ws/app/escape");
    link(base_ + "/ws/app/src", "outside/into");
    link(base_ + "/outside/sub", "ws/app/esc");
    link("esc/../x", "ws/app/evil");
    link("loop", "ws/app/loop");
    stdfs::create_directories(base_ + "/ws/app/t/l0");
    for (int i = 1; i <= 16; ++i) {
      const std::string prev = "l" + std::to_string(i - 1);
      link(prev + "/../" + prev + "/../" + prev, "ws/app/t/l" + std::to_string(i));
    }
    for (int i = 1; i <= 2000; ++i) {
      link(i == 1 ? "../outside" : "c" + std::to_string(i - 1), "ws/app/c" + std::to_string(i));
    }
    setenv("HOME", (base_ + "/home").c_str(), 1);
    fs_ = fs::local::NewFS();
  }

  std::string Expand(std::string_view text) const {
    std::string out;
    for (char c : text) {
      if (c == '@') out += base_;
      else out.push_back(c);
    }
    return out;
  }

  void CheckInput(std::string_view input) {
    const size_t nl = input.find('\n');
    const std::string root_text = Expand(input.substr(0, nl));
    const std::string path_text = nl == std::string_view::npos ? "" : Expand(input.substr(nl + 1));
    const Result<fs::Path> root = fs::AbsolutePath(root_text, fs_);
    const Result<fs::Path> path = fs::AbsolutePath(path_text, fs_);
    if (!root.ok() || !path.ok() || root->IsZero() || path->IsZero()) return;
    workspace_manager::WorkspaceInfos workspaces;
    workspaces.Set(root->Uri(), workspace_manager::WorkspaceInfo{});
    const Error err = CheckPathInWorkspace(Context::Background(), &workspaces, fs_, *path, {});
    if (err) return;
    // Let through: the kernel must put the path in the workspace. Its deepest existing
    // directory is where the kernel puts it; the missing rest holds no link to leave by.
    const Result<std::string> local = path->LocalPath();
    const Result<std::string> root_local = root->LocalPath();
    if (!local.ok() || !root_local.ok() || local->size() >= PATH_MAX) return;
    const std::string real_root = RealPath(*root_local);
    if (real_root.empty()) return;
    std::string dir = *local;
    std::string real;
    while ((real = RealPath(dir)).empty()) {
      struct stat st;
      // Unreachable for the kernel (a loop, a file used as a directory), or a dangling link.
      if (errno != ENOENT || ::lstat(dir.c_str(), &st) == 0) return;
      dir = stdfs::path(dir).parent_path();
    }
    const std::string where = real + local->substr(dir.size());
    EXPECT_TRUE(Within(where, real_root))
        << "root " << testing::PrintToString(root_text) << " let through "
        << testing::PrintToString(path_text) << ", which the kernel puts at " << where;
  }

  testutil::TempDir tmp_{"wsfuzz"};
  const std::string base_ = tmp_.path();
  fs::FileSystemPtr fs_;
};

TEST_F(WorkspaceCheckFuzz, AnswersEveryTextAndLetsThroughOnlyPathsInTheWorkspace) {
  testutil::fuzz::Options options;
  options.max_len = 1024;
  options.dictionary = {"@/ws/app", "/", "..", "escape", "evil", "esc", "loop", "t/l16",
                        "c2000", "src", "\\", "//", "%5C", "file://", "\n"};
  testutil::fuzz::Run(
      {
          "@/ws/app\n@/ws/app/src/a.cc", "@/ws/app\n@/ws/app/escape/f", "@/ws/app\n@/ws/app/evil/n",
          "@/ws/app\n@/outside/into/f", "@/ws/app\n@/ws/app/t/l16/new",
          "@/ws/app\n@/ws/app/c2000/x",
          "@/ws/app\n@/ws/app/loop/x", "//a/b\\\n@/ws/app/f", "file://a/b%5C\nfile://a/b%5C/x",
          "\\\\a\\b/\n\\\\a\\b/c", "file://@/ws/app\nfile://@/ws/app/src",
      },
      [this](std::string_view input) { CheckInput(input); }, options);
}

}  // namespace
}  // namespace hov::noctra::utils
