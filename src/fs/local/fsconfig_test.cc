#include "fs/local/fsconfig.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "base/logsink/logsink.h"
#include "fs/fsutil/fsutil.h"
#include "fs/local/local.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/log_capture.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::fs::local {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const Context kCtx = Context::Background();

TEST(FSConfigTest, SettingsApplyOnlyInDevelopmentMode) {
  FSConfig cfg;
  cfg.Latency.latency_ms = 5;
  cfg.error_probability = 1;
  HookRestorer config = ReplaceFSConfig(cfg);
  EXPECT_EQ(GetFSConfig().Latency.latency_ms, 0u);
  EXPECT_EQ(GetFSConfig().error_probability, 0);
  // Outside development mode: only the logging decorator, which keeps AppendFile.
  FileSystemPtr fs = NewFS();
  auto* outer = dynamic_cast<const FSWithLoggingAndAppend*>(fs.get());
  ASSERT_NE(outer, nullptr);
  EXPECT_NE(dynamic_cast<const FS*>(outer->Unwrap().get()), nullptr);
  {
    HookRestorer dev = ReplaceDevMode(true);
    EXPECT_EQ(GetFSConfig().Latency.latency_ms, 5u);
  }
  EXPECT_EQ(GetFSConfig().Latency.latency_ms, 0u);
}

TEST(FSConfigTest, LatencyPerOperation) {
  struct Case {
    uint64_t latency, read_file, stat;
    Operation op;
    int64_t want_ms;
  };
  const Case cases[] = {
      {50, 0, 0, Operation::kReadFile, 50},
      {50, 10, 0, Operation::kReadFile, 10},
      {50, 10, 7, Operation::kStat, 7},
      {50, 10, 7, Operation::kRemove, 50},
      {0, 10, 0, Operation::kWriteFile, 0},
  };
  for (const Case& c : cases) {
    LatencyConfig lc;
    lc.latency_ms = c.latency;
    lc.read_file_latency_ms = c.read_file;
    lc.stat_latency_ms = c.stat;
    FSWithLatency fs(nullptr, lc);
    EXPECT_EQ(fs.LatencyFor(c.op), absl::Milliseconds(c.want_ms)) << static_cast<int>(c.op);
  }
}

class DecoratedTest : public ::testing::Test {
 protected:
  Path On(const FileSystemPtr& fs, const std::string& name) {
    return Path::OnFS(fs, (os_ + "/" + name).substr(1));
  }
  testutil::TempDir tmp_{"deco"};
  const std::string os_ = tmp_.path();
};

TEST_F(DecoratedTest, InjectedErrorsAndLostAppend) {
  FSConfig cfg;
  cfg.error_probability = 1;
  FileSystemPtr failing = WithFSConfig(*NewOsFS(""), cfg);
  EXPECT_FALSE(IsFS<WithAppendFile>(failing) &&
               dynamic_cast<const WithAppendFile*>(failing.get()) != nullptr);
  Error err = On(failing, "x").WriteFile(kCtx, "x", 0644);
  EXPECT_EQ(err.Message(), "fs error");
  EXPECT_FALSE(std::filesystem::exists(os_ + "/x"));
  EXPECT_EQ(On(failing, "x").Stat(kCtx).error().Message(), "fs error");
  EXPECT_EQ(failing->URISchemePrefix(), "file://");  // forwarded unconditionally

  // Latency only: the outermost wrapper has no AppendFile, the fallback still appends.
  FSConfig slow;
  slow.Latency.latency_ms = 1;
  FileSystemPtr slow_fs = WithFSConfig(*NewOsFS(""), slow);
  EXPECT_EQ(dynamic_cast<const WithAppendFile*>(slow_fs.get()), nullptr);
  Path f = On(slow_fs, "y");
  ASSERT_FALSE(f.AppendFile(kCtx, "a", 0644));
  ASSERT_FALSE(f.AppendFile(kCtx, "b", 0644));
  EXPECT_EQ(*f.ReadFile(kCtx), "ab");
}

TEST_F(DecoratedTest, LoggingNamesTheCaller) {
  testutil::LogCapture logs;
  FileSystemPtr fs = NewFS();
  Path f = On(fs, "z");

  ASSERT_FALSE(f.WriteFile(kCtx, "x", 0644));  // verbosity 0: nothing
  EXPECT_TRUE(logs.Lines().empty());

  log::SetV(2);
  ASSERT_FALSE(f.WriteFile(kCtx, "x", 0644)); const int line = __LINE__;
  std::vector<std::string> lines = logs.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr(Sprintf("WriteFile %s 0o644 (src/fs/local/fsconfig_test.cc:%d)\n",
                                                f.RawPath(), line)));
  // Frames inside the file-system utilities are skipped too: the caller is named.
  Path g = On(fs, "made/g");
  ASSERT_FALSE(MaybeMakeFile(kCtx, g)); const int util_line = __LINE__;
  lines = logs.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), HasSubstr(Sprintf("WriteFile %s 0o644 (src/fs/local/fsconfig_test.cc:%d)\n",
                                              g.RawPath(), util_line)));
  logs.Clear();
  log::SetV(3);
  (void)f.Stat(kCtx);
  lines = logs.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], MatchesRegex("(.|\n)*Stat [^\n]*/z\n[^\n]*:[0-9]+\n(.|\n)*"));
  log::SetV(0);
}

}  // namespace
}  // namespace hov::fs::local
