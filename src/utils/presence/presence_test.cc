#include "utils/presence/presence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/logsink/logsink.h"
#include "fs/local/local.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/log_capture.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::presence {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

constexpr char kChildEnv[] = "HOV_PRESENCE_CHILD_LOCK";

// Runs only inside the child process started by the contention test: holds the lock until its
// standard input reaches end of file.
TEST(PresenceChild, HoldLock) {
  const char* path = std::getenv(kChildEnv);
  if (path == nullptr) GTEST_SKIP() << "helper for the contention test";
  auto lock = Acquire(path);
  ASSERT_TRUE(lock.ok()) << lock.error().Message();
  ASSERT_EQ(::write(3, "locked\n", 7), 7);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
}

// A local file system whose per-user data directory is a fresh temporary directory, with the
// presence directory already made (as the callers of Acquire do).
class PresenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    fs::local::ResetDirectories();
    fs::local::SetPellixDir(root_.string(), nullptr);
    fs_ = fs::local::NewFS();
    presence_ = root_ / "hovermantle" / "presence";
    stdfs::create_directories(presence_);
  }
  void TearDown() override {
    fs::local::ResetDirectories();
  }
  testutil::TempDir tmp_{"presence_test"};
  stdfs::path root_, presence_;
  fs::FileSystemPtr fs_;
};

TEST_F(PresenceTest, Paths) {
  EXPECT_EQ(DirPath(fs_), presence_.string());
  EXPECT_EQ(LockPath(fs_, "c0ffee"), (presence_ / "c0ffee.lock").string());
  EXPECT_EQ(LockPath(fs_, ".."), (presence_ / "...lock").string());  // still inside
  EXPECT_EQ(DirPath(nullptr), std::nullopt);
  EXPECT_EQ(LockPath(nullptr, "x"), std::nullopt);
}

TEST_F(PresenceTest, NamesThatWouldLeaveTheDirectoryHaveNoLockFile) {
  for (std::string_view name : {std::string_view("../escape"), std::string_view("a/b"),
                                std::string_view("/abs"), std::string_view("cut\0off", 7)}) {
    EXPECT_EQ(LockPath(fs_, name), std::nullopt) << name;
    EXPECT_FALSE(HeldElsewhere(fs_, name)) << name;
  }
  EXPECT_FALSE(stdfs::exists(root_ / "hovermantle" / "escape.lock"));
}

TEST_F(PresenceTest, UnknownDataDirectoryIsNotFoundAndWarned) {
  fs::local::SetAppDataRelDir("/abs");  // stored as an error that AppDataDir then returns
  std::vector<std::string> lines;
  {
    testutil::LogCapture logs;
    EXPECT_EQ(LockPath(fs_, "x"), std::nullopt);
    EXPECT_FALSE(HeldElsewhere(fs_, "x"));
    lines = logs.Lines();
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0],
              HasSubstr("presence: cannot resolve app data dir: must not be absolute: /abs\n"));
}

TEST_F(PresenceTest, ProbeOfMissingLockCreatesNothing) {
  EXPECT_FALSE(HeldElsewhere(fs_, "absent"));
  EXPECT_FALSE(HeldElsewhere(fs_, ""));
  EXPECT_FALSE(stdfs::exists(presence_ / "absent.lock"));
}

TEST_F(PresenceTest, AcquireNeedsTheDirectory) {
  auto lock = Acquire((root_ / "missing" / "x.lock").string());
  ASSERT_FALSE(lock.ok());
  EXPECT_TRUE(IsNotExist(lock.error()));
}

TEST_F(PresenceTest, ContentionWithAnotherProcess) {
  const std::string path = *LockPath(fs_, "conv");

  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  const std::string env = std::string(kChildEnv) + "=" + path;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 3);
    char* argv[] = {const_cast<char*>("presence_child"),
                    const_cast<char*>("--gtest_filter=PresenceChild.HoldLock"), nullptr};
    char* envp[] = {const_cast<char*>(env.c_str()), nullptr};
    ::execve("/proc/self/exe", argv, envp);
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  char buf[7];
  ASSERT_EQ(::read(from_child[0], buf, sizeof buf), 7);
  ASSERT_EQ(std::string(buf, 7), "locked\n");

  auto second = Acquire(path);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(ErrHeldElsewhere == second.error());
  EXPECT_EQ(Errorf("wrapped: %w", second.error()).Message(),
            "wrapped: presence: held by another process");
  EXPECT_TRUE(HeldElsewhere(fs_, "conv"));
  EXPECT_TRUE(HeldElsewhere(fs_, "conv"));  // the probe left the lock where it was

  ::close(to_child[1]);  // lets the child exit
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(from_child[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_FALSE(HeldElsewhere(fs_, "conv"));
  auto mine = Acquire(path);
  ASSERT_TRUE(mine.ok()) << mine.error().Message();
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second open in the same process is a separate holder on Linux.
  auto again = Acquire(path);
  EXPECT_FALSE(again.ok());
  Release(std::move(*mine));
  Release(nullptr);
  EXPECT_FALSE(HeldElsewhere(fs_, "conv"));
}

}  // namespace
}  // namespace hov::presence
