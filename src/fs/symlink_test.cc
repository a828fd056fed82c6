#include "fs/symlink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "fs/errors.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::fs {
namespace {

void Link(const std::string& target, const std::string& at) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

bool IsLoop(const Result<std::string>& r) {
  const auto* e = r.ok() ? nullptr : As<ErrnoError>(r.error());
  return e != nullptr && e->errnum() == ELOOP;
}

// A chain of links one longer than the limit fails with ELOOP; one at the limit resolves, as the
// kernel's own lookup does.
TEST(ResolveSymlinkTest, FollowsAsManyLinksAsTheKernel) {
  testutil::TempDir dir;
  dir.Mkdir("l0");
  for (int i = 1; i <= kMaxSymlinksPerResolution + 1; ++i) {
    Link("l" + std::to_string(i - 1), dir.Join("l" + std::to_string(i)));
  }
  const std::string at_limit = dir.Join("l" + std::to_string(kMaxSymlinksPerResolution) + "/f");
  EXPECT_EQ(ResolveSymlinkInternal(at_limit).value(), dir.Join("l0/f"));
  // The kernel agrees: its lookup fails on the missing file, not on the links.
  EXPECT_NE(::access(at_limit.c_str(), F_OK), 0);
  EXPECT_EQ(errno, ENOENT);
  const Result<std::string> past =
      ResolveSymlinkInternal(dir.Join("l" + std::to_string(kMaxSymlinksPerResolution + 1) + "/f"));
  EXPECT_TRUE(IsLoop(past)) << (past.ok() ? *past : past.error().Message());
  EXPECT_NE(past.error().Message().find("symlink loop detected at " + dir.path()),
            std::string::npos)
      << past.error().Message();
}

// Trees of links that used to hang or overflow the stack end after the limit: lk ->
// l(k-1)/../l(k-1)/../l(k-1) tripled the work with every link, and a chain of 50,000 links
// recursed once per link.
TEST(ResolveSymlinkTest, HostileTreesEndAtTheLimit) {
  testutil::TempDir dir;
  dir.Mkdir("t/l0");
  for (int i = 1; i <= 30; ++i) {
    const std::string prev = "l" + std::to_string(i - 1);
    Link(prev + "/../" + prev + "/../" + prev, dir.Join("t/l" + std::to_string(i)));
  }
  EXPECT_TRUE(IsLoop(ResolveSymlinkInternal(dir.Join("t/l30/new"))));
  // Relative paths take the same walk.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.Join("t").c_str()), 0);
  EXPECT_TRUE(IsLoop(ResolveSymlinkInternal("l30/x")));
  ASSERT_EQ(::chdir(cwd), 0);
  std::free(cwd);
  // Three levels stay within the limit (1 + 3 + 9 links) and resolve.
  EXPECT_EQ(ResolveSymlinkInternal(dir.Join("t/l3/new")).value(), dir.Join("t/l0/new"));

  dir.Mkdir("c");
  constexpr int kChain = 50'000;
  for (int i = 1; i <= kChain; ++i) {
    Link(i == 1 ? "missing" : "c" + std::to_string(i - 1), dir.Join("c/c" + std::to_string(i)));
  }
  EXPECT_TRUE(IsLoop(ResolveSymlinkInternal(dir.Join("c/c" + std::to_string(kChain) + "/x"))));
}

}  // namespace
}  // namespace hov::fs
