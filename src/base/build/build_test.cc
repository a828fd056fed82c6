#include "base/build/build.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::build {
namespace {

using ::testing::HasSubstr;

TEST(BuildTest, VersionIsTheEmbeddedText) { EXPECT_EQ(Version(), "1.5.0"); }

TEST(BuildTest, NormalizeTrimsAndFillsDefaults) {
  Info raw;
  raw.build_location = "   ";
  raw.Timestamp = "\t";
  raw.client_state = " 1 ";
  raw.build_label = "  ";
  raw.Target = " //hov:hov ";
  Info n = Normalize(raw);
  EXPECT_EQ(n.build_location, "redacted@redacted:.");
  EXPECT_EQ(n.Timestamp, "0");
  EXPECT_EQ(n.client_state, "1");
  EXPECT_EQ(n.build_label, "");
  EXPECT_EQ(n.Target, "//hov:hov");
  EXPECT_EQ(n.build_directory, ".");
  EXPECT_EQ(n.Marker, "0");
  EXPECT_EQ(n.toolchain_experiments, "unknown");
  // This build stamps nothing machine-specific.
  EXPECT_EQ(Stamped().build_host, "redacted");
}

TEST(BuildTest, TimePSTFormatsInPacificTime) {
  Info i = Normalize(Info{});
  EXPECT_EQ(TimePST(i), "Dec 31 1969 16:00:00 -0800");
  i.Timestamp = "1793656871";  // 2026-11-02 22:01:11 UTC
  EXPECT_EQ(TimePST(i), "Nov  2 2026 14:01:11 -0800");
  i.Timestamp = "not a number";
  EXPECT_EQ(TimeSeconds(i), 0);
}

TEST(BuildTest, ClientInfo) {
  struct Case {
    std::string changelist, baseline, state, snapshot, want;
  } cases[] = {
      {"123", "123", "1", "unknown", "changelist 123 in a mint client based on redacted"},
      {"123", "100", "0", "unknown",
       "changelist 123 with baseline 100 in a modified client based on redacted"},
      {"", "", "x", "unknown", "changelist 0 in a unknown client based on redacted"},
      {"5", "5", "1", "snap",
       "changelist 5 in a mint client based on redacted (workspace redacted, snapshot snap)"},
  };
  for (const Case& c : cases) {
    Info i;
    i.Changelist = c.changelist;
    i.baseline_changelist = c.baseline;
    i.client_state = c.state;
    i.workspace_snapshot = c.snapshot;
    EXPECT_EQ(ClientInfo(Normalize(i)), c.want);
  }
}

TEST(BuildTest, SummaryPrefixesEveryLineAndShowsLabelOnlyWhenSet) {
  Info i = Normalize(Info{});
  std::string s = Summary("> ", i);
  EXPECT_THAT(s, HasSubstr("> Built on Dec 31 1969 16:00:00 -0800 (0)\n"));
  EXPECT_THAT(s, HasSubstr(">  at redacted@redacted:.\n"));
  EXPECT_THAT(s, HasSubstr("> Build id: unknown\n"));
  EXPECT_THAT(s, ::testing::Not(HasSubstr("Build label")));
  for (size_t p = 0; p < s.size(); p = s.find('\n', p) + 1) EXPECT_EQ(s.substr(p, 2), "> ");
  i.build_label = "release-7";
  EXPECT_THAT(Summary("", i), HasSubstr("Build label: release-7\n"));
}

}  // namespace
}  // namespace hov::build
