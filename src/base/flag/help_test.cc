#include "base/flag/help.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/flag/flag.h"
#include "base/importpath/importpath.h"
#include "base/io/io.h"
#include "re2/re2.h"

namespace hov::flag {
namespace {

// A small set: two flags of the entry module, two of this module, one hidden.
struct HelpSet {
  FlagSet fs{"prog", ContinueOnError};
  io::StringWriter out;
  HelpSet() {
    {
      HookRestorer main_dir = importpath::ReplaceMainModuleDirForTesting("src/base/flag");
      fs.Bool("quiet", false, "Be quiet.");
      fs.String("name", "a \"q\" \\", "Your name.");
    }
    fs.Duration("wait", absl::ZeroDuration(), "How long to wait.");
    fs.StringList("logdirs", {"x", "y"}, "Where <logs> & such go.");
    fs.Bool("secret_log", false, "Hidden.");
    fs.Lookup("secret_log")->Hidden = true;
  }
};

TEST(FlagHelp, DefaultUsageGolden) {
  HelpSet h;
  h.fs.SetOutput(&h.out);
  h.fs.DefaultUsage();
  EXPECT_EQ(h.out.str(),
            "Usage of prog:\n"
            "  -logdirs=x,y: Where <logs> & such go.\n"
            "  -name=\"a \\\"q\\\" \\\\\": Your name.\n"
            "  -quiet=false: Be quiet.\n"
            "  -wait=0s: How long to wait.\n");
  h.out.Reset();
  h.fs.PrintDefaultsFiltered(FlagFilter());  // no filter: the entry module's flags
  EXPECT_EQ(h.out.str(),
            "  -name=\"a \\\"q\\\" \\\\\": Your name.\n"
            "  -quiet=false: Be quiet.\n");
}

TEST(FlagHelp, XMLListing) {
  HelpSet h;
  h.fs.SetOutput(&h.out);
  ASSERT_FALSE(h.fs.HelpXML());
  std::string want =
      "<AllFlags><program>" + XMLEscape(ProcessArgs()[0]) +
      "</program><usage></usage>"
      "<flag><file>src/base/flag</file><name>logdirs</name>"
      "<meaning>Where &lt;logs&gt; &amp; such go.</meaning><default>x,y</default>"
      "<current>x,y</current><type>comma delimited string</type></flag>"
      "<flag><file>main</file><name>name</name><meaning>Your name.</meaning>"
      "<default>a &#34;q&#34; \\</default><current>a &#34;q&#34; \\</current>"
      "<type>string</type></flag>"
      "<flag><file>main</file><name>quiet</name><meaning>Be quiet.</meaning>"
      "<default>false</default><current>false</current><type>bool</type></flag>"
      "<flag><file>src/base/flag</file><name>wait</name><meaning>How long to wait.</meaning>"
      "<default>0s</default><current>0s</current><type>duration</type></flag>"
      "</AllFlags>\n";
  EXPECT_EQ(h.out.str(), want);
  EXPECT_EQ(XMLEscape("'\t\n\r\x01\xff"), "&#39;&#x9;&#xA;&#xD;\uFFFD\uFFFD");
}

using FlagHelpDeathTest = ::testing::Test;

// Help requests end the process with status 2; the usage and messages go to standard error.
TEST_F(FlagHelpDeathTest, HelpFilters) {
  struct Case {
    std::vector<std::string> args;
    std::string want;  // whole standard error
  };
  const Case cases[] = {
      // No pattern: the entry module's flags.
      {{"-help"}, "Usage of prog:\n  -name=\"a \\\"q\\\" \\\\\": Your name.\n"
                  "  -quiet=false: Be quiet.\n"},
      {{"-helpshort"}, "Usage of prog:\n  -name=\"a \\\"q\\\" \\\\\": Your name.\n"
                       "  -quiet=false: Be quiet.\n"},
      // Pattern as the next argument, matched against names first (hidden ones never count).
      {{"-help", "log"}, "Usage of prog:\n  -logdirs=x,y: Where <logs> & such go.\n"},
      // No name matches "flag": module paths.
      {{"--help=flag"}, "Usage of prog:\n  -logdirs=x,y: Where <logs> & such go.\n"
                        "  -wait=0s: How long to wait.\n"},
      // Usage texts last.
      {{"-help=long"}, "Usage of prog:\n  -wait=0s: How long to wait.\n"},
      {{"-help=zzz"}, "flag: no flags match help pattern \"zzz\"\n"},
      {{"-help=("}, "flag: error in regular expression for -help: missing ): (\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EXIT(
        {
          HelpSet h;
          (void)h.fs.Parse(c.args);
        },
        ::testing::ExitedWithCode(2), ::testing::Eq(c.want));
  }
}

TEST_F(FlagHelpDeathTest, HelpWithoutEntryFlagsListsAll) {
  EXPECT_EXIT(
      {
        FlagSet fs("p", ContinueOnError);
        fs.Int("n", 1, "N.");
        fs.Int("m", 2, "M.");
        (void)fs.Parse({"-help"});
      },
      ::testing::ExitedWithCode(2), ::testing::Eq("Usage of p:\n  -m=2: M.\n  -n=1: N.\n"));
}

}  // namespace
}  // namespace hov::flag
