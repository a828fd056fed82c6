#include "base/io/atomic_file.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fixtures/temp_dir.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hov::io {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
    return out;
  }
  std::string Contents() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  testutil::TempDir tmp_{"hov-atomic"};
  std::string dir_ = tmp_.path();
  std::string path_ = dir_ + "/state.json";
};

TEST_F(AtomicFileTest, ReplacesWithModeAndLeavesNoTemporary) {
  ASSERT_FALSE(WriteFileAtomic(path_, "old", 0644));
  mode_t old_umask = umask(077);
  Error err = WriteFileAtomic(path_, "new contents", 0640);
  umask(old_umask);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Contents(), "new contents");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the asked mode, not the umask's
  EXPECT_THAT(Entries(), ::testing::ElementsAre("state.json"));
}

TEST_F(AtomicFileTest, FailureKeepsOldContents) {
  ASSERT_FALSE(WriteFileAtomic(path_, "old", 0600));

  // A write that fails half-way (file size limit) must not touch the old file.
  struct sigaction ign = {}, old_act = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ign, &old_act);
  rlimit old_lim;
  getrlimit(RLIMIT_FSIZE, &old_lim);
  rlimit lim = old_lim;
  lim.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &lim);
  Error err = WriteFileAtomic(path_, std::string(4096, 'x'), 0600);
  setrlimit(RLIMIT_FSIZE, &old_lim);
  sigaction(SIGXFSZ, &old_act, nullptr);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), ::testing::HasSubstr("file too large"));
  EXPECT_EQ(Contents(), "old");
  EXPECT_THAT(Entries(), ::testing::ElementsAre("state.json"));

  // Renaming over a directory fails; the directory and the old file stay.
  std::string sub = dir_ + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_FALSE(WriteFileAtomic(sub + "/f", "x", 0600));
  Error over_dir = WriteFileAtomic(sub, "x", 0600);
  EXPECT_THAT(over_dir.Message(), ::testing::StartsWith("rename "));
  unlink((sub + "/f").c_str());
  rmdir(sub.c_str());
  EXPECT_THAT(Entries(), ::testing::ElementsAre("state.json"));

  Error no_dir = WriteFileAtomic(dir_ + "/missing/x", "x", 0600);
  EXPECT_TRUE(IsNotExist(no_dir));
}

}  // namespace
}  // namespace hov::io
