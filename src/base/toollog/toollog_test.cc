#include "base/toollog/toollog.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::toollog {
namespace {

TEST(ToollogTest, MessageIsOneLineOfTextFormat) {
  Log l;
  l.host_name = "box";
  l.Language = "c++";
  l.Argv = {"hov", "--x=\"y\""};
  l.log_timestamp = 100;
  l.Uid = 7;
  l.LogPath = "unknown";
  l.build_timestamp = 5;
  l.Version = "0";
  l.Os = "LINUX_OS";
  l.tool_type = "cmdline";
  const std::string base =
      "host_name: \"box\" language: \"c++\" log_timestamp: 100 uid: 7 log_path: \"unknown\" "
      "build_timestamp: 5 version: \"0\" logger: \"velmar\" os: LINUX_OS tool_type: \"cmdline\"";
  EXPECT_EQ(Message(l, false), base);
  l.Username = "me";
  l.term_program = "tmux";
  l.MetaData = {{"k", "v"}};
  EXPECT_EQ(Message(l, true), base +
                                  " username: \"me\" term_program: \"tmux\" argv: \"hov\" argv: "
                                  "\"--x=\\\"y\\\"\" meta_data < key: \"k\" value: \"v\" >");
}

TEST(ToollogTest, EntryDescribesThisProcess) {
  setenv("TERM_PROGRAM", "xterm", 1);
  Log l = Entry({"a", "b"});
  EXPECT_EQ(l.Os, "LINUX_OS");
  EXPECT_EQ(l.tool_type, "cmdline");
  EXPECT_EQ(l.term_program, "xterm");
  EXPECT_EQ(l.Uid, static_cast<int32_t>(getuid()));
  EXPECT_EQ(l.Version, "0");
  EXPECT_TRUE(l.Username.empty());
}

TEST(ToollogTest, DailyMarkerAndUnsafeDirectories) {
  namespace fs = std::filesystem;
  testutil::TempDir tmp("h5toollog");
  const std::string& base = tmp.path();
  Log l;
  l.LogPath = "//tools/hov.bin";
  std::string marker;
  ASSERT_TRUE(ShouldLog(l, base, &marker));
  const std::string dir = base + "/initvelmar_syslog_dir." + std::to_string(getuid());
  EXPECT_EQ(marker, dir + "/__tools_hov_bin");
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A system log stand-in: a datagram socket in the temporary directory.
  const std::string log_path = base + "/log.sock";
  int rx = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(rx, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, log_path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(rx, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)), 0);
  l.host_name = "box";
  l.Argv = {"secret-arg"};
  Targets t;
  t.base_dir = base;
  t.syslog = {base + "/missing.sock", log_path};
  t.collector = base + "/no-collector.sock";
  SyslogOnStart(l, t);
  char buf[4096];
  ssize_t n = recv(rx, buf, sizeof(buf), MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  std::string got(buf, n);
  EXPECT_THAT(got, ::testing::StartsWith("<38>hov-toollog: host_name: \"box\" "));
  EXPECT_THAT(got, ::testing::Not(::testing::HasSubstr("secret-arg")));  // no arguments
  EXPECT_TRUE(fs::exists(marker));
  // Within 24 hours: nothing more is sent.
  EXPECT_FALSE(ShouldLog(l, base, &marker));
  SyslogOnStart(l, t);
  EXPECT_LT(recv(rx, buf, sizeof(buf), MSG_DONTWAIT), 0);
  close(rx);

  chmod(dir.c_str(), 0755);
  EXPECT_FALSE(ShouldLog(l, base, &marker));
  fs::remove_all(dir);
  fs::create_directory(base + "/elsewhere");
  fs::create_directory_symlink(base + "/elsewhere", dir);
  EXPECT_FALSE(ShouldLog(l, base, &marker));
  fs::remove_all(base);
}

}  // namespace
}  // namespace hov::toollog
