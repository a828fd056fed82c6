#include "fs/local/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/errors/errors.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::fs::local {
namespace {

using internal::BeneathMethod;

class OpenBeneathTest : public ::testing::TestWithParam<BeneathMethod> {
 protected:
  void SetUp() override {
    root_.Write("d/f", "F");
    outside_.Write("secret", "SECRET");
    ASSERT_EQ(::symlink(outside_.path().c_str(), root_.Join("out").c_str()), 0);
    ASSERT_EQ(::symlink("f", root_.Join("d/flink").c_str()), 0);
    ASSERT_EQ(::symlink("../..", root_.Join("d/up").c_str()), 0);
    ASSERT_EQ(::symlink(outside_.Join("created").c_str(), root_.Join("dangling").c_str()), 0);
    root_fd_ = ::open(root_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_fd_, 0);
  }
  void TearDown() override { ::close(root_fd_); }

  Result<int> Open(std::string_view rel, int flags, mode_t mode = 0) {
    Result<int> fd = internal::OpenBeneathWith(GetParam(), root_fd_, rel, flags, mode);
    if (!fd.ok() && GetParam() == BeneathMethod::kOpenat2) {
      const auto* e = As<ErrnoError>(fd.error());
      if (e != nullptr && e->errnum() == ENOSYS) skipped_ = true;
    }
    return fd;
  }
  static int Errno(const Result<int>& r) {
    const auto* e = r.ok() ? nullptr : As<ErrnoError>(r.error());
    return e == nullptr ? 0 : e->errnum();
  }
  static std::string ReadFd(int fd) {
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
  }

  testutil::TempDir root_{"beneath"};
  testutil::TempDir outside_{"outside"};
  int root_fd_ = -1;
  bool skipped_ = false;
};

TEST_P(OpenBeneathTest, OpensBelowTheRootThroughRealDirectoriesOnly) {
  Result<int> f = Open("./d/../d/f", O_RDONLY);
  if (skipped_) GTEST_SKIP() << "no openat2 in this kernel";
  ASSERT_TRUE(f.ok()) << f.error().Message();
  EXPECT_EQ(ReadFd(*f), "F");

  Result<int> created = Open("d/new", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(created.ok()) << created.error().Message();
  ::close(*created);
  struct stat st;
  ASSERT_EQ(::stat(root_.Join("d/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    const char* rel;
    int flags;
    int want_errno;
  } cases[] = {
      {"out/secret", O_RDONLY, ELOOP},                    // a link to a directory outside
      {"out/new", O_WRONLY | O_CREAT, ELOOP},
      {"d/up/etc/passwd", O_RDONLY, ELOOP},               // a link climbing out
      {"d/flink", O_RDONLY, ELOOP},                       // a link as the last component
      {"dangling", O_WRONLY | O_CREAT | O_APPEND, ELOOP},  // never creates a link's target
      {"../x", O_RDONLY, EXDEV},
      {"d/../../x", O_WRONLY | O_CREAT, EXDEV},
      {"/etc/passwd", O_RDONLY, EXDEV},
      {"d/missing/x", O_RDONLY, ENOENT},
      {"", O_RDONLY, ENOENT},
  };
  EXPECT_EQ(Errno(Open(std::string_view("d/f\0/../../x", 12), O_RDONLY)), EINVAL);
  for (const Case& c : cases) {
    Result<int> fd = Open(c.rel, c.flags, 0644);
    EXPECT_FALSE(fd.ok()) << c.rel;
    if (fd.ok()) ::close(*fd);
    EXPECT_EQ(Errno(fd), c.want_errno) << c.rel << ": " << (fd.ok() ? "" : fd.error().Message());
  }
  EXPECT_EQ(Open("out/secret", O_RDONLY).error().Message(),
            "open out/secret: too many levels of symbolic links");
  EXPECT_NE(::access(outside_.Join("created").c_str(), F_OK), 0);
  EXPECT_NE(::access(outside_.Join("new").c_str(), F_OK), 0);
}

// A directory checked as real and then swapped for a link to elsewhere: the open fails instead
// of writing where the link points.
TEST_P(OpenBeneathTest, ADirectorySwappedForALinkAfterTheCheckIsRefused) {
  root_.Mkdir("w");
  struct stat st;
  ASSERT_EQ(::lstat(root_.Join("w").c_str(), &st), 0);
  ASSERT_TRUE(S_ISDIR(st.st_mode));  // the check
  ASSERT_EQ(::rename(root_.Join("w").c_str(), root_.Join("w.old").c_str()), 0);
  ASSERT_EQ(::symlink(outside_.path().c_str(), root_.Join("w").c_str()), 0);
  Result<int> fd = Open("w/f", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (skipped_) GTEST_SKIP() << "no openat2 in this kernel";
  EXPECT_EQ(Errno(fd), ELOOP);
  EXPECT_NE(::access(outside_.Join("f").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, OpenBeneathTest,
                         ::testing::Values(BeneathMethod::kAuto, BeneathMethod::kOpenat2,
                                           BeneathMethod::kComponents),
                         [](const ::testing::TestParamInfo<BeneathMethod>& info) {
                           switch (info.param) {
                             case BeneathMethod::kAuto: return "Auto";
                             case BeneathMethod::kOpenat2: return "Openat2";
                             case BeneathMethod::kComponents: return "Components";
                           }
                           return "";
                         });

}  // namespace
}  // namespace hov::fs::local
