#include "base/log/log.h"

#include <signal.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/notification.h"

#include "absl/time/civil_time.h"
#include "base/debugging/stack_text.h"
#include "base/exit/exit.h"
#include "base/flag/flag.h"
#include "base/log/log_internal.h"
#include "base/logdebug/logdebug.h"
#include "base/logsink/logsink.h"
#include "base/velmar/velmar.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::log {
namespace {

// Death tests re-run the binary: records, flush handlers and flags of one case must not leak
// into the next, and logging threads must not be forked mid-lock.
// Set from a test environment, not a static initializer: the flag is a string of gtest's whose
// constructor may run after this file's initializers.
class ThreadsafeDeathTests : public ::testing::Environment {
 public:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
const ::testing::Environment* const kThreadsafeDeathTests =
    ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Record {
  logsink::Meta meta;
  std::string line;
};

class Capture : public logsink::Text {
 public:
  std::pair<int, Error> Emit(const logsink::Meta& meta, std::string_view line) override {
    records.push_back({meta, std::string(line)});
    records.back().meta.File = "";  // borrowed text: do not keep it
    return {static_cast<int>(line.size()), err};
  }
  bool Enabled(const logsink::Meta&) override { return true; }
  std::vector<Record> records;
  Error err;
};

absl::Time FixedNow() {
  return absl::FromCivil(absl::CivilSecond(2026, 12, 16, 13, 5, 9), absl::LocalTimeZone()) +
         absl::Microseconds(42);
}

// Sends records to a capturing sink at a fixed time, and puts everything back afterwards.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cap_ = std::make_shared<Capture>();
    saved_ = logsink::ReplaceTextSinks({cap_});
    clock_ = ReplaceClock(&FixedNow);
  }
  void TearDown() override {
    logsink::ReplaceTextSinks(*saved_);
    SetV(0);
    ASSERT_FALSE(SetVModule(""));
    ASSERT_FALSE(SetTraceLocations(""));
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const Record& r : cap_->records) out.push_back(r.line);
    return out;
  }
  std::string Prefix(char sev, int line) const {
    return Sprintf("%c1216 13:05:09.000042 %7d log_test.cc:%d] ", sev,
                   debugging::CurrentThreadId(), line);
  }

  std::shared_ptr<Capture> cap_;

 private:
  std::shared_ptr<const logsink::TextSinkList> saved_;
  HookRestorer clock_;
};

TEST_F(LogTest, RecordsCarryTimeTaskFileAndLineOfTheCall) {
  const int line = __LINE__ + 1;
  Infof("ready %d", 1);
  Warningf("careful %s", std::string("now"));
  log::Errorf("failed: %v", New("boom"));
  EXPECT_THAT(Lines(), ElementsAre(Prefix('I', line) + "ready 1\n",
                                   Prefix('W', line + 1) + "careful now\n",
                                   Prefix('E', line + 2) + "failed: boom\n"));
  EXPECT_EQ(cap_->records[0].meta.Line, line);
  EXPECT_EQ(cap_->records[0].meta.Depth, 1);
  EXPECT_FALSE(cap_->records[0].meta.Verbose);
  EXPECT_EQ(cap_->records[0].meta.Context, nullptr);
}

// Logs on behalf of its caller.
void Helper(std::string_view what, SourceLoc loc = SourceLoc::current()) {
  WarningDepth(loc, "helper:", std::string(what));
}

TEST_F(LogTest, DepthFormsAttributeToTheGivenLocation) {
  // clang-format off
  Infof("x"); InfoDepth(SourceLoc::current(), "x");
  // clang-format on
  const int helper_line = __LINE__ + 1;
  Helper("called");
  ASSERT_EQ(cap_->records.size(), 3u);
  EXPECT_EQ(cap_->records[0].meta.Line, cap_->records[1].meta.Line);
  EXPECT_EQ(cap_->records[0].line, cap_->records[1].line);
  EXPECT_EQ(cap_->records[2].line, Prefix('W', helper_line) + "helper:called\n");
}

TEST_F(LogTest, PrintStyleSpacesOnlyBetweenNonStrings) {
  InfoDepth(SourceLoc::current(), std::string("a"), 1, 2, std::string("b"));
  InfoDepth(SourceLoc::current(), 1, 2.5, true);
  InfoDepth(SourceLoc::current());
  ASSERT_EQ(cap_->records.size(), 3u);
  EXPECT_THAT(cap_->records[0].line, EndsWith("] a1 2b\n"));
  EXPECT_THAT(cap_->records[1].line, EndsWith("] 1 2.5 true\n"));
  EXPECT_THAT(cap_->records[2].line, EndsWith("] \n"));
}

TEST_F(LogTest, VerboseRecordsAreMarkedAndGated) {
  V(1).Infof("hidden");
  SetV(1);
  V(1).Infof("shown %d", 1);
  V(2).Infof("hidden too");
  ASSERT_EQ(cap_->records.size(), 1u);
  EXPECT_THAT(cap_->records[0].line, EndsWith("] shown 1\n"));
  EXPECT_TRUE(cap_->records[0].meta.Verbose);
  EXPECT_FALSE(static_cast<bool>(V(2)));
  EXPECT_TRUE(static_cast<bool>(V(0)));
}

TEST_F(LogTest, BacktracePointAttachesTheStack) {
  const int line = __LINE__ + 3;
  ASSERT_FALSE(SetTraceLocations(Sprintf("other.cc:1,log_test.cc:%d", line)));
  for (int i = 0; i < 2; ++i) {
    Infof("at point %d", i);
  }
  Infof("elsewhere");
  ASSERT_EQ(cap_->records.size(), 3u);
  const std::string& with = cap_->records[0].line;
  EXPECT_THAT(with, StartsWith(Prefix('I', line) + "at point 0\n\nthread "));
  EXPECT_THAT(with, HasSubstr("BacktracePointAttachesTheStack"));
  EXPECT_THAT(with, EndsWith("\n\n"));
  EXPECT_THAT(cap_->records[1].line, HasSubstr("at point 1\n\nthread "));
  EXPECT_THAT(cap_->records[2].line, EndsWith("] elsewhere\n"));
  EXPECT_EQ(TraceLocationsString(), Sprintf("other.cc:1,log_test.cc:%d", line));
}

// The logger's start-up function is registered for an initialisation routine that never runs
// in this program; it is still a real function.
std::function<void()> LoggerStartupFunction() {
  for (const velmar::InitFunc& f : velmar::RegisteredInitFuncsForTesting()) {
    if (f.caller.find("log::") != std::string::npos) return f.f;
  }
  return nullptr;
}

TEST_F(LogTest, StartupFunctionIsRegisteredAndWritesTheBanner) {
  std::function<void()> fn = LoggerStartupFunction();
  ASSERT_NE(fn, nullptr);
  fn();
  std::string all;
  for (const std::string& l : Lines()) all += l;
  EXPECT_THAT(all, HasSubstr(Sprintf("] Process id %d\n", static_cast<int64_t>(getpid()))));
  EXPECT_THAT(all, HasSubstr("] Current working directory /"));
  EXPECT_THAT(all, ::testing::ContainsRegex("\\] Current timezone is [^ ]+ \\(currently UTC "
                                            "[-+][0-9][0-9]:[0-9][0-9]\\)\n"));
  EXPECT_THAT(all, HasSubstr("] Built on "));
  EXPECT_THAT(all, HasSubstr("] Command line arguments:\n"));
}

TEST(StartupDeathTest, VersionPrintsProgramAndBuildThenExits0) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ASSERT_FALSE(flag::Set("version", "true"));
        LoggerStartupFunction()();
      },
      ::testing::ExitedWithCode(0),
      ::testing::ContainsRegex("hov_base_log_test\nBuilt on [^\n]+\n at redacted@redacted:\\.\n"));
}

TEST(FatalDeathTest, FlushesThenAbortsWithTheCallersStack) {
  EXPECT_EXIT(
      {
        velmar::OnFlush([] { fputs("flush handler ran\n", stderr); });
        Fatalf("cannot go on: %d", 42);
      },
      ::testing::KilledBySignal(SIGABRT),
      AllOf(HasSubstr("ERROR: logging before velmar.Init: F"),
            HasSubstr("log_test.cc:"), HasSubstr("] cannot go on: 42\n\nthread "),
            // The stack starts at the code that logged, not inside the logger.
            ::testing::ContainsRegex(
                "\\[running\\]:\n[^\n]*FlushesThenAbortsWithTheCallersStack_Test::TestBody\\("),
            HasSubstr("flush handler ran")));
}

TEST(FatalDeathTest, ProtobufRuntimeFailuresBecomeFatalRecords) {
  EXPECT_EXIT(logdebug::Fatal("CHECK failed: field count"), ::testing::KilledBySignal(SIGABRT),
              HasSubstr("] CHECK failed: field count\n\nthread "));
}

TEST(FatalDeathTest, PrintStyleAndContextForms) {
  EXPECT_EXIT(FatalDepth(SourceLoc::current(), std::string("bad"), 7),
              ::testing::KilledBySignal(SIGABRT), HasSubstr("] bad7\n\nthread "));
}

class FailingSink : public logsink::Text {
 public:
  std::pair<int, Error> Emit(const logsink::Meta&, std::string_view line) override {
    return {0, New("disk full")};
  }
  bool Enabled(const logsink::Meta&) override { return true; }
};

TEST(FatalDeathTest, SinkFailureAbortsOnce) {
  EXPECT_EXIT(
      {
        logsink::AppendTextSink(std::make_shared<FailingSink>());
        Infof("this record cannot be written");
      },
      ::testing::KilledBySignal(SIGABRT),
      AllOf(HasSubstr("this record cannot be written"),
            HasSubstr("log: exiting because of error writing previous log to sinks: disk "
                      "full\n\nthread ")));
}

TEST(FatalDeathTest, AbortThatDoesNotEndTheProcessExitsWithStatus2) {
  EXPECT_EXIT(
      {
        HookRestorer waits =
            ReplaceExitWaitsForTesting({absl::Seconds(5), absl::Milliseconds(1)});
        signal(SIGABRT, SIG_IGN);
        Fatalf("ignored abort");
      },
      ::testing::ExitedWithCode(2),
      AllOf(HasSubstr("] ignored abort"),
            HasSubstr("] abortProcess returned unexpectedly: log: killed current thread with "
                      "SIGABRT, but still running\n"),
            HasSubstr("thread ")));
}

TEST(ExitDeathTest, ExitfWritesFatalRecordWithoutStackAndExits1) {
  EXPECT_EXIT(Exitf("stopping: %s", std::string("bad setting")), ::testing::ExitedWithCode(1),
              AllOf(HasSubstr("] stopping: bad setting\n"),
                    ::testing::Not(HasSubstr("stopping: bad setting\n\nthread"))));
}

TEST(ExitDeathTest, OrderlyExitRunsFlushHandlers) {
  EXPECT_EXIT(
      {
        velmar::OnFlush([] { fputs("flushed before exit\n", stderr); });
        base::Exit(3);
      },
      ::testing::ExitedWithCode(3), HasSubstr("flushed before exit"));
}

TEST(ExitDeathTest, SecondExitWaitsForTheFirstFlush) {
  EXPECT_EXIT(
      {
        HookRestorer waits =
            ReplaceExitWaitsForTesting({absl::Seconds(5), absl::Milliseconds(1)});
        FlushAtExit();  // another task's exit already ran the at-exit flush
        FlushVelmarExitFunction();
        _exit(0);
      },
      ::testing::ExitedWithCode(0),
      AllOf(HasSubstr("Waiting 5s on a previous flush to finish, caller:\nthread "),
            HasSubstr("Done waiting for flushing to finish in another call, waiting another 1ms "
                      "to allow the first call to execute crash reporting (dravik) and exit "
                      "with the original exit code\n")));
}

TEST(ExitDeathTest, SecondExitGivesUpWhenTheFirstFlushHangs) {
  EXPECT_EXIT(
      {
        HookRestorer waits =
            ReplaceExitWaitsForTesting({absl::Milliseconds(50), absl::Milliseconds(1)});
        static absl::Notification hang;
        velmar::OnFlush([] { hang.WaitForNotification(); });
        std::thread([] { FlushAtExit(); }).detach();
        while (!velmar::IsFlushing()) absl::SleepFor(absl::Milliseconds(1));
        FlushVelmarExitFunction();
        _exit(0);
      },
      ::testing::ExitedWithCode(0),
      HasSubstr("Gave up waiting for previous flush to finish, crash information may be "
                "lacking, please report at "));
}

TEST(FlagsTest, LoggingFlagsAreDeclaredAndParse) {
  for (const char* name : {"log_dir", "log_link", "logbuflevel", "version", "disable_log_to_disk",
                           "v", "vmodule", "log_backtrace_at", "logtostderr", "alsologtostderr",
                           "stderrthreshold", "silent_init", "syslog_on_start"}) {
    EXPECT_NE(flag::Lookup(name), nullptr) << name;
  }
  EXPECT_EQ(flag::Lookup("stderrthreshold")->def_value, "2");
  EXPECT_EQ(flag::Lookup("syslog_on_start")->def_value, "true");

  ASSERT_FALSE(flag::Set("v", "3"));
  EXPECT_EQ(GetV(), 3);
  EXPECT_EQ(flag::Set("v", "x").Message(), "strconv.ParseInt: parsing \"x\": invalid syntax");
  EXPECT_EQ(GetV(), 3);
  ASSERT_FALSE(flag::Set("v", "0"));

  ASSERT_FALSE(flag::Set("stderrthreshold", "warning"));
  EXPECT_EQ(flag::Lookup("stderrthreshold")->Value->String(), "1");
  ASSERT_FALSE(flag::Set("stderrthreshold", "3"));
  EXPECT_EQ(flag::Lookup("stderrthreshold")->Value->Set("256").Message(),
            "Severity 256 out of range (min 0, max 3).");
  EXPECT_EQ(flag::Lookup("stderrthreshold")->Value->Set("warn").Message(),
            "strconv.Atoi: parsing \"warn\": invalid syntax");
  EXPECT_EQ(flag::Lookup("stderrthreshold")->Value->String(), "3");
  ASSERT_FALSE(flag::Set("stderrthreshold", "ERROR"));

  ASSERT_FALSE(flag::Set("vmodule", "a=1,b*=2"));
  EXPECT_EQ(flag::Lookup("vmodule")->Value->String(), "a=1,b*=2");
  ASSERT_FALSE(flag::Set("vmodule", ""));
}

TEST(EnvDeathTest, StartupSettingsFromTheEnvironment) {
  struct Case {
    const char* var;
    const char* value;
    int status;
    std::string message;
  } cases[] = {
      {"VELMAR_MAX_LOG_MB", "ten", 2,
       "panic: log: error parsing VELMAR_MAX_LOG_MB=\"ten\": strconv.ParseUint: parsing "
       "\"ten\": invalid syntax"},
      {"VELMAR_LOGTOSTDERR", "yes", 2,
       "panic: log: error parsing VELMAR_LOGTOSTDERR=\"yes\": strconv.ParseBool: parsing "
       "\"yes\": invalid syntax"},
      {"VELMAR_ALSOLOGTOSTDERR", "2", 2, "log: error parsing VELMAR_ALSOLOGTOSTDERR=\"2\""},
      {"VELMAR_STDERRTHRESHOLD", "7", 1,
       "] Invalid VELMAR_STDERRTHRESHOLD value \"7\": Severity 7 out of range (min 0, max 3).."},
      {"VELMAR_STDERRTHRESHOLD", "-1", 1,
       "] Invalid VELMAR_STDERRTHRESHOLD value \"-1\": Severity -1 out of range"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          setenv(c.var, c.value, 1);
          ReadEnvironmentForTesting();
          _exit(0);
        },
        ::testing::ExitedWithCode(c.status), HasSubstr(c.message))
        << c.var << "=" << c.value;
  }
}

TEST(EnvDeathTest, ValidSettingsApply) {
  EXPECT_EXIT(
      {
        setenv("VELMAR_MAX_LOG_MB", "0x10", 1);
        setenv("VELMAR_STDERRTHRESHOLD", "warning", 1);
        setenv("VELMAR_LOGTOSTDERR", "T", 1);
        setenv("VELMAR_ALSOLOGTOSTDERR", "", 1);
        ReadEnvironmentForTesting();
        bool ok = Env().max_size_bytes == 16u * 1048576u &&
                  flag::Lookup("stderrthreshold")->Value->String() == "1" &&
                  flag::Lookup("logtostderr")->Value->String() == "true" &&
                  flag::Lookup("alsologtostderr")->Value->String() == "false";
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EnvTest, MaxLogMBAcceptsBasePrefixes) {
  struct Case {
    std::string in;
    uint64_t want;
  } cases[] = {{"200", 200}, {"0x10", 16}, {"0o17", 15}, {"017", 15}, {"0b101", 5}};
  for (const Case& c : cases) {
    Result<uint64_t> r = ParseMaxLogMB(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, c.want) << c.in;
  }
  EXPECT_FALSE(ParseMaxLogMB("-1").ok());
  EXPECT_FALSE(ParseMaxLogMB("").ok());
}

}  // namespace
}  // namespace hov::log
