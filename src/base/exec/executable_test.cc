#include "base/exec/executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "base/exec/exec.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::exec {
namespace {

std::string ReadExeLink(pid_t pid) {
  char buf[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof(buf));
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

TEST(ExecutableTest, IsTheRunningProgram) {
  Result<std::string> exe = Executable();
  ASSERT_TRUE(exe.ok()) << exe.error().Message();
  EXPECT_EQ(*exe, ReadExeLink(getpid()));
  EXPECT_TRUE(std::filesystem::exists(*exe)) << *exe;
}

TEST(ExecutableTest, ProgramReplacedWhileRunningKeepsItsPath) {
  // What the kernel reports for a program whose file went away while it ran.
  testutil::TempDir dir("exe");
  const std::string prog = dir.Join("prog");
  std::filesystem::copy_file("/bin/sleep", prog);
  ASSERT_EQ(chmod(prog.c_str(), 0755), 0);
  Cmd cmd = Command(prog, {"30"});
  ASSERT_FALSE(cmd.Start());
  ASSERT_EQ(unlink(prog.c_str()), 0);
  const std::string link = ReadExeLink(cmd.Pid());
  (void)cmd.Kill();
  (void)cmd.Wait();

  EXPECT_EQ(link, prog + " (deleted)");
  EXPECT_EQ(TrimDeletedSuffix(link), prog);
}

TEST(ExecutableTest, TrimDeletedSuffixTouchesOnlyTheSuffix) {
  struct Case {
    std::string_view link, want;
  };
  for (const Case& c : {Case{"/opt/hov/hov (deleted)", "/opt/hov/hov"},
                        Case{"/opt/hov/hov", "/opt/hov/hov"},
                        Case{"/opt/x (deleted)/hov", "/opt/x (deleted)/hov"},
                        Case{" (deleted)", " (deleted)"}}) {
    EXPECT_EQ(TrimDeletedSuffix(c.link), c.want) << c.link;
  }
}

}  // namespace
}  // namespace hov::exec
