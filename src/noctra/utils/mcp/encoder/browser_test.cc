#include "noctra/utils/mcp/encoder/browser.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/fuzz/fuzz.h"

namespace hov::encoder {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ProcessAlive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(PortFileTest, NeedsPortAndPath) {
  struct Case {
    std::string text;
    std::string want;  // empty: refused
  } cases[] = {
      {"9222\n/devtools/browser/abc", "ws://127.0.0.1:9222/devtools/browser/abc"},
      {" 9222 \r\n /devtools/browser/abc \n", "ws://127.0.0.1:9222/devtools/browser/abc"},
      {"9222", ""},
      {"9222\n", ""},
      {"9222\n   \n/x", ""},
      {"\n/devtools/browser/abc", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> url = DevToolsAddressFromPortFile(c.text);
    if (c.want.empty()) {
      EXPECT_FALSE(url.ok()) << c.text;
    } else {
      EXPECT_EQ(url.value_or(""), c.want) << c.text;
    }
  }
}

TEST(PortFileFuzz, AddressesAreLoopbackWebSockets) {
  testutil::fuzz::Run({"9222\n/devtools/browser/abc\n", " 1 \r\n /x", "\n\n"}, [](std::string_view in) {
    Result<std::string> url = DevToolsAddressFromPortFile(in);
    if (url.ok()) EXPECT_EQ(url->rfind("ws://127.0.0.1:", 0), 0u);
  });
}

TEST(BriselExecutablePathTest, LookupOrder) {
  testutil::TempDir dir("brisel");
  std::string bin = dir.Mkdir("bin");
  std::string found = dir.Write("bin/brisolum", "#!/bin/sh\n");
  ::chmod(found.c_str(), 0755);
  ::setenv("PATH", bin.c_str(), 1);
  ::setenv("BRISEL_PATH", "/opt/my/browser", 1);
  EXPECT_EQ(BriselExecutablePath(), "/opt/my/browser");
  ::setenv("BRISEL_PATH", "", 1);
  EXPECT_EQ(BriselExecutablePath(), found);
  // An earlier name in the list wins over a later one.
  std::string earlier = dir.Write("bin/velmar-brisel-beta", "#!/bin/sh\n");
  ::chmod(earlier.c_str(), 0755);
  EXPECT_EQ(BriselExecutablePath(), earlier);
  ::setenv("PATH", dir.Mkdir("empty").c_str(), 1);
  if (::access("/usr/bin/velmar-brisel", F_OK) != 0) {
    EXPECT_EQ(BriselExecutablePath(), "velmar-brisel");
  }
}

// A stand-in browser: records its pid and arguments, then writes `port_file` into the profile
// folder named by --user-data-dir and waits to be killed.
std::string FakeBrowser(const testutil::TempDir& dir, std::string_view port_file) {
  std::string script = dir.Write("fake-browser.sh", R"SH(#!/bin/sh
out="$(dirname "$0")"
echo $$ >> "$out/pids"
for a in "$@"; do echo "$a"; done > "$out/args.$$"
for a in "$@"; do case "$a" in --user-data-dir=*) profile="${a#--user-data-dir=}";; esac; done
printf ')SH" + std::string(port_file) + R"SH(' > "$profile/DevToolsActivePort"
exec sleep 60
)SH");
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(LaunchPrivateHeadlessBriselTest, EachRunHasItsOwnPrivateProfile) {
  testutil::TempDir dir("launch");
  ::setenv("BRISEL_PATH", FakeBrowser(dir, "4321\\n/devtools/browser/xyz\\n").c_str(), 1);
  ::setenv("TMPDIR", dir.Mkdir("tmp").c_str(), 1);

  Result<std::unique_ptr<PrivateBrowser>> first = LaunchPrivateHeadlessBrisel(Context::Background());
  Result<std::unique_ptr<PrivateBrowser>> second = LaunchPrivateHeadlessBrisel(Context::Background());
  ASSERT_TRUE(first.ok()) << first.error().Message();
  ASSERT_TRUE(second.ok()) << second.error().Message();
  EXPECT_EQ((*first)->ws_url(), "ws://127.0.0.1:4321/devtools/browser/xyz");
  std::string a = (*first)->profile_dir(), b = (*second)->profile_dir();
  EXPECT_NE(a, b);
  for (const std::string& p : {a, b}) {
    EXPECT_EQ(std::filesystem::path(p).parent_path(), dir.Join("tmp"));
    EXPECT_EQ(std::filesystem::path(p).filename().string().rfind("hov_encoder_brisel_profile.", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  std::string pids = ReadText(dir.Join("pids"));
  pid_t pid = std::stoi(pids);
  EXPECT_EQ(ReadText(dir.Join("args." + std::to_string(pid))),
            "--headless=new\n--remote-debugging-port=0\n--user-data-dir=" + a +
                "\n--no-first-run\n--no-default-browser-check\n"
                "--disable-background-timer-throttling\n"
                "--disable-backgrounding-occluded-windows\n--disable-renderer-backgrounding\n");

  // Ending one run leaves the other's profile alone.
  (*first)->Kill();
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_TRUE(std::filesystem::exists(b));
  EXPECT_FALSE(ProcessAlive(pid));
  second->reset();
  EXPECT_FALSE(std::filesystem::exists(b));
}

TEST(LaunchPrivateHeadlessBriselTest, FailuresLeaveNothingBehind) {
  testutil::TempDir dir("launch");
  std::string tmp = dir.Mkdir("tmp");
  ::setenv("TMPDIR", tmp.c_str(), 1);

  ::setenv("BRISEL_PATH", dir.Join("no-such-browser").c_str(), 1);
  EXPECT_FALSE(LaunchPrivateHeadlessBrisel(Context::Background()).ok());
  EXPECT_TRUE(std::filesystem::is_empty(tmp));

  // A port file with one line only for the whole four seconds.
  ::setenv("BRISEL_PATH", FakeBrowser(dir, "4321\\n").c_str(), 1);
  absl::Time start = absl::Now();
  Result<std::unique_ptr<PrivateBrowser>> launched = LaunchPrivateHeadlessBrisel(Context::Background());
  absl::Duration took = absl::Now() - start;
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error().Message(), "timeout waiting for private Brisel to start");
  EXPECT_GE(took, absl::Seconds(4));
  EXPECT_FALSE(ProcessAlive(std::stoi(ReadText(dir.Join("pids")))));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

}  // namespace
}  // namespace hov::encoder
