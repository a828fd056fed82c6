#include "base/logsink/logsink.h"

#include <string>
#include <vector>

#include "absl/time/civil_time.h"
#include "base/io/io.h"
#include "base/logsink/stderr_sink.h"
#include "base/velmar/velmar.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::logsink {
namespace {

using ::testing::ElementsAre;

// A sink that records every line and answers with a fixed count and error.
class Capture : public Text {
 public:
  explicit Capture(bool enabled = true, int count = -1, Error err = Error())
      : enabled_(enabled), count_(count), err_(std::move(err)) {}
  std::pair<int, Error> Emit(const Meta& meta, std::string_view line) override {
    lines.emplace_back(line);
    depths.push_back(meta.Depth);
    return {count_ >= 0 ? count_ : static_cast<int>(line.size()), err_};
  }
  bool Enabled(const Meta&) override { return enabled_; }

  std::vector<std::string> lines;
  std::vector<int> depths;

 private:
  bool enabled_;
  int count_;
  Error err_;
};

// Installs a list for one test and puts the previous one back.
class SinkListTest : public ::testing::Test {
 protected:
  void Install(TextSinkList sinks) { saved_ = ReplaceTextSinks(std::move(sinks)); }
  void TearDown() override {
    if (saved_) ReplaceTextSinks(*saved_);
  }

 private:
  std::shared_ptr<const TextSinkList> saved_;
};

absl::Time LocalTime(int y, int mo, int d, int h, int mi, int s, int micros) {
  return absl::FromCivil(absl::CivilSecond(y, mo, d, h, mi, s), absl::LocalTimeZone()) +
         absl::Microseconds(micros);
}

Meta MakeMeta(int64_t thread = 7, std::string_view file = "/src/app/server.go", int line = 42) {
  Meta m;
  m.Time = LocalTime(2026, 12, 16, 13, 5, 9, 42);
  m.Thread = thread;
  m.File = file;
  m.Line = line;
  return m;
}

TEST_F(SinkListTest, ExactLineFormat) {
  auto cap = std::make_shared<Capture>();
  Install({cap});
  Meta m = MakeMeta();
  auto [n, err] = Printf(m, "%s", std::string("ready"));
  EXPECT_FALSE(err);
  ASSERT_THAT(cap->lines, ElementsAre("I1216 13:05:09.000042       7 server.go:42] ready\n"));
  EXPECT_EQ(n, static_cast<int>(cap->lines[0].size()));
  EXPECT_THAT(cap->depths, ElementsAre(1));  // the dispatch counts itself
}

TEST(HeaderTest, FieldsAndWidths) {
  struct Case {
    Severity sev;
    int64_t thread;
    std::string file;
    int line;
    std::string want;
  } cases[] = {
      {Severity::kWarning, 0, "a.cc", 1, "W1216 13:05:09.000042         a.cc:1] "},
      {Severity::kError, 123456789, "x/y/z.cc", 7, "E1216 13:05:09.000042 123456789 z.cc:7] "},
      {Severity::kFatal, 1234567, "???", 1, "F1216 13:05:09.000042 1234567 ???:1] "},
  };
  for (const Case& c : cases) {
    Meta m = MakeMeta(c.thread, c.file, c.line);
    m.Severity = c.sev;
    std::string out;
    AppendHeader(m, out);
    EXPECT_EQ(out, c.want);
  }
  // Month, day and time fields are zero-padded; microseconds are truncated, not rounded.
  Meta m = MakeMeta(1, "f.cc", 2);
  m.Time = LocalTime(2026, 3, 4, 5, 6, 7, 0) + absl::Nanoseconds(999);
  std::string out;
  AppendHeader(m, out);
  EXPECT_EQ(out, "I0304 05:06:07.000000       1 f.cc:2] ");
}

TEST(FormatLineTest, CutsLongLinesAndEndsWithOneNewline) {
  Meta m = MakeMeta();
  std::string header;
  AppendHeader(m, header);
  std::string out;
  FormatLine(m, [](std::string& o) { o.append(20000, 'x'); }, out);
  EXPECT_EQ(out.size(), kMaxLineLength + 1);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out[kMaxLineLength - 1], 'x');

  FormatLine(m, [](std::string& o) { o.append("done\n"); }, out);
  EXPECT_EQ(out, header + "done\n");
  FormatLine(m, [](std::string&) {}, out);
  EXPECT_EQ(out, header + "\n");
}

TEST_F(SinkListTest, NothingIsFormattedWhenNoSinkIsEnabled) {
  auto off = std::make_shared<Capture>(false);
  Install({off, off});
  Meta m = MakeMeta();
  bool formatted = false;
  auto [n, err] = Dispatch(m, [&](std::string&) { formatted = true; });
  EXPECT_FALSE(formatted);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(err);
  EXPECT_TRUE(off->lines.empty());
}

TEST_F(SinkListTest, LargestCountAndFirstErrorInSinkOrder) {
  auto a = std::make_shared<Capture>(true, 10, New("first"));
  auto off = std::make_shared<Capture>(false);
  auto b = std::make_shared<Capture>(true, 12, New("second"));
  auto c = std::make_shared<Capture>(true, 3);
  Install({a, off, b, c});
  Meta m = MakeMeta();
  auto [n, err] = Printf(m, "x");
  EXPECT_EQ(n, 12);
  EXPECT_EQ(err.Message(), "first");
  EXPECT_EQ(a->lines, b->lines);
  EXPECT_EQ(a->lines, c->lines);
  EXPECT_TRUE(off->lines.empty());
}

TEST_F(SinkListTest, ReplaceReturnsPreviousListAndAppendExtendsIt) {
  auto a = std::make_shared<Capture>();
  auto b = std::make_shared<Capture>();
  Install({a});
  std::shared_ptr<const TextSinkList> before = TextSinks();
  AppendTextSink(b);
  ASSERT_EQ(TextSinks()->size(), 2u);
  EXPECT_EQ((*TextSinks())[1], b);
  EXPECT_EQ(before->size(), 1u);  // snapshots never change under their holder
  std::shared_ptr<const TextSinkList> old = ReplaceTextSinks({b});
  ASSERT_EQ(old->size(), 2u);
  EXPECT_EQ((*old)[0], a);
}

// A sink that logs while emitting (a common accident with sinks that report their own errors)
// must not clobber the line being emitted to the sinks after it.
class Reentrant : public Text {
 public:
  std::pair<int, Error> Emit(const Meta&, std::string_view line) override {
    if (!inside_) {
      inside_ = true;
      Meta inner = MakeMeta();
      (void)Printf(inner, "%s", std::string("inner"));
      inside_ = false;
    }
    return {static_cast<int>(line.size()), Error()};
  }
  bool Enabled(const Meta&) override { return true; }

 private:
  bool inside_ = false;
};

TEST_F(SinkListTest, SinkThatLogsDoesNotCorruptTheOuterLine) {
  auto cap = std::make_shared<Capture>();
  Install({std::make_shared<Reentrant>(), cap});
  Meta m = MakeMeta();
  (void)Printf(m, "%s", std::string("outer"));
  ASSERT_EQ(cap->lines.size(), 2u);
  EXPECT_THAT(cap->lines[0], ::testing::EndsWith("] inner\n"));
  EXPECT_THAT(cap->lines[1], ::testing::EndsWith("] outer\n"));
}

TEST(StderrSinkTest, PrefixWhileUnmarkedAndThresholdOnceMarked) {
  io::StringWriter w;
  StderrSink sink(&w);
  Meta m = MakeMeta();
  const std::string line = "I1216 13:05:09.000042       7 server.go:42] ready\n";

  HookRestorer unmarked = velmar::ReplaceInitDoneForTesting(false);
  EXPECT_TRUE(sink.Enabled(m));
  auto [n, err] = sink.Emit(m, line);
  EXPECT_FALSE(err);
  EXPECT_EQ(w.str(), std::string(kLoggingBeforeInitPrefix) + line);
  EXPECT_EQ(n, static_cast<int>(kLoggingBeforeInitPrefix.size() + line.size()));
  EXPECT_EQ(kLoggingBeforeInitPrefix.size(), 35u);

  HookRestorer marked = velmar::ReplaceInitDoneForTesting(true);
  StderrSettings& f = StderrFlags();
  EXPECT_FALSE(sink.Enabled(m));  // INFO below the default ERROR threshold
  m.Severity = Severity::kError;
  EXPECT_TRUE(sink.Enabled(m));
  m.Severity = Severity::kInfo;
  f.alsologtostderr = true;
  EXPECT_TRUE(sink.Enabled(m));
  f.alsologtostderr = false;
  f.logtostderr = true;
  EXPECT_TRUE(sink.Enabled(m));
  f.logtostderr = false;
  w.Reset();
  (void)sink.Emit(m, line);
  EXPECT_EQ(w.str(), line);
}

TEST(SeverityTest, NamesAndParsing) {
  EXPECT_EQ(String(Severity::kWarning), "WARNING");
  EXPECT_EQ(String(static_cast<Severity>(7)), "logsink.Severity(7)");
  EXPECT_EQ(Sprintf("%v %d %v", Severity::kError, Severity::kError, static_cast<Severity>(7)),
            "ERROR 2 logsink.Severity(7)");
  struct Case {
    std::string in;
    bool ok;
    Severity want;
    std::string err;
  } cases[] = {
      {"warning", true, Severity::kWarning, ""},
      {"Fatal", true, Severity::kFatal, ""},
      {"INFO", true, Severity::kInfo, ""},
      {"warn", false, Severity::kInfo, "logsink: invalid severity \"WARN\""},
      {"", false, Severity::kInfo, "logsink: invalid severity \"\""},
  };
  for (const Case& c : cases) {
    Result<Severity> r = ParseSeverity(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
}

}  // namespace
}  // namespace hov::logsink
