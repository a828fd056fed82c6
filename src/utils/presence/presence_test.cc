#include "utils/presence/presence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"

namespace hov::presence {
namespace {

namespace fs = std::filesystem;

class FixedDir : public AppDataDirSource {
 public:
  explicit FixedDir(Result<std::string> dir) : dir_(std::move(dir)) {}
  Result<std::string> AppDataDir() const override { return dir_; }

 private:
  Result<std::string> dir_;
};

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

class PresenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/presence_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directory(root_ / "presence");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PresenceTest, Paths) {
  FixedDir dir(root_.string());
  EXPECT_EQ(DirPath(&dir), (root_ / "presence").string());
  EXPECT_EQ(LockPath(&dir, "c0ffee"), (root_ / "presence" / "c0ffee.lock").string());
  EXPECT_EQ(DirPath(nullptr), std::nullopt);
  FixedDir empty(std::string{});
  EXPECT_EQ(LockPath(&empty, "x"), std::nullopt);
  FixedDir broken(Result<std::string>(New("no home")));
  EXPECT_EQ(LockPath(&broken, "x"), std::nullopt);
  EXPECT_FALSE(HeldElsewhere(&broken, "x"));
}

TEST_F(PresenceTest, ProbeOfMissingLockCreatesNothing) {
  FixedDir dir(root_.string());
  EXPECT_FALSE(HeldElsewhere(&dir, "absent"));
  EXPECT_FALSE(HeldElsewhere(&dir, ""));
  EXPECT_FALSE(fs::exists(root_ / "presence" / "absent.lock"));
}

TEST_F(PresenceTest, AcquireNeedsTheDirectory) {
  auto lock = Acquire((root_ / "missing" / "x.lock").string());
  ASSERT_FALSE(lock.ok());
  EXPECT_TRUE(IsNotExist(lock.error()));
}

TEST_F(PresenceTest, ContentionWithAnotherProcess) {
  FixedDir dir(root_.string());
  const std::string path = *LockPath(&dir, "conv");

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
  EXPECT_TRUE(HeldElsewhere(&dir, "conv"));
  EXPECT_TRUE(HeldElsewhere(&dir, "conv"));  // the probe left the lock where it was

  ::close(to_child[1]);  // lets the child exit
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(from_child[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_FALSE(HeldElsewhere(&dir, "conv"));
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
  EXPECT_FALSE(HeldElsewhere(&dir, "conv"));
}

}  // namespace
}  // namespace hov::presence
