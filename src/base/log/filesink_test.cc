#include "base/log/filesink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "absl/time/civil_time.h"
#include "base/log/log.h"
#include "base/log/log_flags.h"
#include "base/log/log_internal.h"
#include "base/velmar/velmar.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::log {
namespace {

namespace fs = std::filesystem;
using logsink::Severity;
using ::testing::HasSubstr;
using ::testing::StartsWith;

absl::Time g_now;
absl::Time TestNow() { return g_now; }

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A temporary TEST_TMPDIR as the only writable candidate before "/tmp", the initialisation
// mark set, and the test's own clock.
class FileSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::make_unique<testutil::TempDir>("h5log");
    dir_ = tmp_->path();
    setenv("TEST_TMPDIR", dir_.c_str(), 1);
    Flags().log_dir.Store("");
    ResetLogDirsForTesting();
    init_done_ = velmar::ReplaceInitDoneForTesting(true);
    g_now = absl::FromCivil(absl::CivilSecond(2026, 12, 16, 13, 5, 9), absl::LocalTimeZone());
    clock_ = ReplaceClock(&TestNow);
  }
  void TearDown() override {
    unsetenv("TEST_TMPDIR");
    ResetLogDirsForTesting();
    tmp_.reset();
  }

  logsink::Meta Meta(Severity sev) {
    logsink::Meta m;
    m.Time = g_now;
    m.Severity = sev;
    m.File = "src/x/y.cc";
    m.Line = 3;
    m.Thread = 9;
    return m;
  }

  std::unique_ptr<testutil::TempDir> tmp_;
  std::string dir_;

 private:
  HookRestorer clock_;
  HookRestorer init_done_;

 protected:
  HookRestorer max_size_;
};

TEST_F(FileSinkTest, FirstErrorRecordCreatesInfoWarningAndErrorFilesWithLinks) {
  auto sink = std::make_shared<FileSink>();
  ASSERT_TRUE(sink->Enabled(Meta(Severity::kError)));
  auto [n, err] = sink->Emit(Meta(Severity::kError), "E line\n");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(n, 7);
  const FileNaming& naming = ProcessFileNaming();
  for (Severity s : {Severity::kInfo, Severity::kWarning, Severity::kError}) {
    std::vector<std::string> names = sink->Filenames(s);
    ASSERT_EQ(names.size(), 1u);
    const std::string want = Sprintf("%s/%s.%s.%s.log.%s.20261216-130509.%d", dir_,
                                     naming.program, naming.host, naming.user,
                                     logsink::String(s), naming.pid);
    EXPECT_EQ(names[0], want);
    const std::string link = dir_ + "/" + naming.program + "." + logsink::String(s);
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::read_symlink(link), fs::path(want).filename());
  }
  EXPECT_TRUE(sink->Filenames(Severity::kFatal).empty());
  ASSERT_FALSE(sink->Flush());

  std::string info = Read(sink->Filenames(Severity::kInfo)[0]);
  EXPECT_THAT(info, StartsWith("Log file created at: 2026/12/16 13:05:09\n"
                               "Running on machine: " + naming.host + "\n"
                               "Binary: Built on "));
  EXPECT_THAT(info, HasSubstr("\nBinary: Built at redacted@redacted:.\n"));
  EXPECT_THAT(info, HasSubstr(" for linux/amd64\nPrevious log: <none>\n"
                              "Log line format: [IWEF]mmdd hh:mm:ss.uuuuuu threadid "
                              "file:line] msg\nE line\n"));
  // Lower-severity records go only to their own and lower files.
  (void)sink->Emit(Meta(Severity::kInfo), "I line\n");
  ASSERT_FALSE(sink->Flush());
  EXPECT_THAT(Read(sink->Filenames(Severity::kInfo)[0]), HasSubstr("E line\nI line\n"));
  EXPECT_THAT(Read(sink->Filenames(Severity::kError)[0]), ::testing::Not(HasSubstr("I line")));
}

TEST_F(FileSinkTest, LoggerWritesThroughTheFileSinkOnceMarked) {
  // The default list holds the file sink second; a fresh one stands in for it so the files of
  // this test are this test's own.
  EXPECT_NE(std::find(logsink::TextSinks()->begin(), logsink::TextSinks()->end(),
                      std::static_pointer_cast<logsink::Text>(DefaultFileSink())),
            logsink::TextSinks()->end());
  auto sink = std::make_shared<FileSink>();
  auto saved = logsink::ReplaceTextSinks({sink});
  const int line = __LINE__ + 1;
  log::Warningf("to the file %d", 5);
  logsink::ReplaceTextSinks(*saved);
  std::vector<std::string> names = sink->Filenames(Severity::kWarning);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(fs::path(names[0]).parent_path(), dir_);
  ASSERT_FALSE(sink->Flush());
  EXPECT_THAT(Read(names[0]), HasSubstr(Sprintf("filesink_test.cc:%d] to the file 5\n", line)));
  EXPECT_THAT(Read(sink->Filenames(Severity::kInfo)[0]), HasSubstr("] to the file 5\n"));
}

TEST_F(FileSinkTest, RotatesBySizeButNeverTwiceInOneSecond) {
  auto sink = std::make_shared<FileSink>();
  max_size_ = ReplaceMaxSizeForTesting(1000);
  const std::string line(300, 'x');
  const std::string rec = line + "\n";
  for (int i = 0; i < 5; ++i) (void)sink->Emit(Meta(Severity::kInfo), rec);
  // The header alone takes much of the limit, but the clock has not moved: one file.
  EXPECT_EQ(sink->Filenames(Severity::kInfo).size(), 1u);

  g_now += absl::Seconds(1);
  (void)sink->Emit(Meta(Severity::kInfo), rec);
  std::vector<std::string> names = sink->Filenames(Severity::kInfo);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_THAT(names[1], HasSubstr(".20261216-130510."));
  ASSERT_FALSE(sink->Flush());
  std::string old_text = Read(names[0]);
  EXPECT_THAT(old_text, ::testing::EndsWith(rec + "Next log: " + names[1] +
                                            "\nCONTINUED IN NEXT FILE\n"));
  std::string new_text = Read(names[1]);
  EXPECT_THAT(new_text, HasSubstr("Previous log: " + names[0] + "\n"));
  EXPECT_THAT(new_text, ::testing::EndsWith("msg\n" + rec));
  // The link follows the newest file.
  EXPECT_EQ(fs::read_symlink(dir_ + "/" + ProcessFileNaming().program + ".INFO"),
            fs::path(names[1]).filename());
}

TEST_F(FileSinkTest, DisabledUntilMarkedAndWhenSteeredAway) {
  FileSink sink;
  logsink::Meta m = Meta(Severity::kInfo);
  EXPECT_TRUE(sink.Enabled(m));
  Flags().disable_log_to_disk.Store(true);
  EXPECT_FALSE(sink.Enabled(m));
  Flags().disable_log_to_disk.Store(false);
  logsink::StderrFlags().logtostderr = true;
  EXPECT_FALSE(sink.Enabled(m));
  logsink::StderrFlags().logtostderr = false;
  HookRestorer unmarked = velmar::ReplaceInitDoneForTesting(false);
  EXPECT_FALSE(sink.Enabled(m));
  Result<CreatedFile> f = Create("INFO", g_now);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().Message(), "log: Create called before velmar.Init");
}

TEST_F(FileSinkTest, CreateErrors) {
  Result<CreatedFile> f = Create("INFO", g_now, dir_ + "/missing");
  ASSERT_FALSE(f.ok());
  EXPECT_THAT(f.error().Message(), StartsWith("log: cannot create log: open " + dir_ +
                                              "/missing/"));
  // Exclusive creation: the same name twice fails in that directory.
  Result<CreatedFile> a = Create("INFO", g_now, dir_);
  ASSERT_TRUE(a.ok());
  close(a->fd);
  EXPECT_FALSE(Create("INFO", g_now, dir_).ok());
}

TEST_F(FileSinkTest, LogDirFlagComesFirstAndLogLinkGetsAFullPathLink) {
  const std::string first = dir_ + "/first";
  const std::string links = dir_ + "/links";
  fs::create_directory(first);
  fs::create_directory(links);
  Flags().log_dir.Store(first);
  Flags().log_link.Store(links);
  ResetLogDirsForTesting();
  EXPECT_EQ(LogDirs().front(), first);
  Result<CreatedFile> f = Create("WARNING", g_now);
  Flags().log_link.Store("");
  Flags().log_dir.Store("");
  ASSERT_TRUE(f.ok()) << f.error().Message();
  close(f->fd);
  EXPECT_EQ(fs::path(f->path).parent_path(), first);
  EXPECT_EQ(fs::read_symlink(links + "/" + ProcessFileNaming().program + ".WARNING"),
            fs::path(f->path));
}

}  // namespace
}  // namespace hov::log
