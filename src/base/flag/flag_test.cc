#include "base/flag/flag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "base/errors/panic.h"
#include "base/importpath/importpath.h"
#include "base/io/io.h"

namespace hov::flag {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A set with one flag of each common kind, writing messages into `out`.
struct Fixture {
  FlagSet fs{"test", ContinueOnError};
  io::StringWriter out;
  FlagVar<int64_t>* x = fs.Int("x", 0, "x usage");
  FlagVar<int64_t>* y = fs.Int("y", 0, "y usage");
  FlagVar<bool>* b = fs.Bool("b", false, "b usage");
  FlagVar<std::string>* s = fs.String("s", "def", "s usage");
  FlagVar<std::vector<std::string>>* undefok = fs.StringList("undefok", {}, "tolerated");
  Fixture() {
    fs.SetOutput(&out);
    fs.Usage = [this] { (void)out.Write("<usage>\n"); };
  }
};

struct GrammarCase {
  std::vector<std::string> args;
  int64_t x = 0, y = 0;
  bool b = false;
  std::string s = "def";
  std::vector<std::string> rest;
  std::string error;  // empty: Parse succeeds
};

TEST(FlagParse, GrammarTable) {
  const GrammarCase cases[] = {
      {.args = {"-x=1", "--", "-y"}, .x = 1, .rest = {"-y"}},
      {.args = {"--x", "7", "-y=-3", "pos", "-b"}, .x = 7, .y = -3, .rest = {"pos", "-b"}},
      {.args = {"-b", "1"}, .b = true, .rest = {"1"}},
      {.args = {"-b=false", "-b"}, .b = true},
      {.args = {"-b", "-nob"}, .b = false},
      {.args = {"-b", "-nob=true"}, .b = false},
      {.args = {"-s="}, .s = ""},
      {.args = {"-s", "a=b", "-"}, .s = "a=b", .rest = {"-"}},
      {.args = {"-x=0x1_0", "-y", "0b101"}, .x = 16, .y = 5},
      {.args = {"-x", "010"}, .x = 8},
      {.args = {"---x"}, .error = "bad flag syntax: ---x"},
      {.args = {"-=x"}, .error = "bad flag syntax: -=x"},
      {.args = {"--=x"}, .error = "bad flag syntax: --=x"},
      {.args = {"-b="}, .error = "invalid boolean value \"\" for  -b: "},
      {.args = {"-b=maybe"}, .error = "invalid boolean value \"maybe\" for  -b: "},
      {.args = {"-x=1", "-s"}, .x = 1, .error = "flag needs an argument: -s"},
      {.args = {"-x", "abc"}, .error = "invalid value \"abc\" for flag -x: "},
      {.args = {"-zz", "foo", "-x=1"}, .rest = {"foo", "-x=1"},
       .error = "flags provided but not defined: -zz"},
      {.args = {"-no"}, .error = "flags provided but not defined: -no"},
      {.args = {"-a", "--beta=3", "-x=2"}, .x = 2,
       .error = "flags provided but not defined: -a -beta"},
      {.args = {"-undefok=zz", "-zz", "-nozz=1", "-x=4"}, .x = 4},
  };
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Fixture f;
    Error err = f.fs.Parse(c.args);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(f.out.str(), "");
    } else {
      ASSERT_TRUE(err);
      EXPECT_THAT(err.Message(), ::testing::StartsWith(c.error));
      // The message line comes first, then the set's usage.
      EXPECT_EQ(f.out.str(), err.Message() + "\n<usage>\n");
    }
    EXPECT_EQ(f.x->Get(), c.x);
    EXPECT_EQ(f.y->Get(), c.y);
    EXPECT_EQ(f.b->Get(), c.b);
    EXPECT_EQ(f.s->Get(), c.s);
    if (c.error.empty() || !c.rest.empty()) {
      EXPECT_THAT(f.fs.Args(), ElementsAreArray(c.rest));
    }
  }
}

// The int64 limits through a whole parse: one past the top is a range error in the registry's
// words, the bottom itself is accepted.
TEST(FlagParse, Int64FlagLimits) {
  struct Case {
    std::string arg;
    int64_t want;
    std::string error;
  };
  const Case cases[] = {
      {"9223372036854775808", std::numeric_limits<int64_t>::max(),
       "invalid value \"9223372036854775808\" for flag -n: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range"},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), ""},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    FlagSet fs("t", ContinueOnError);
    io::StringWriter out;
    fs.SetOutput(&out);
    FlagVar<int64_t>* n = fs.Int64("n", 1, "");
    Error err = fs.Parse({"-n", c.arg});
    EXPECT_EQ(err ? err.Message() : "", c.error);
    EXPECT_EQ(n->Get(), c.want);
  }
}

TEST(FlagParse, RecordsSetFlagsAndVisitsInByteOrder) {
  FlagSet fs("t", ContinueOnError);
  fs.Bool("a", false, "");
  fs.Bool("B", false, "");
  fs.Bool("hidden", false, "");
  fs.Lookup("hidden")->Hidden = true;
  fs.Int("unset", 0, "");
  ASSERT_FALSE(fs.Parse({"-a", "-hidden", "--B"}));
  std::vector<std::string> visited, all;
  fs.Visit([&](Flag& f) { visited.push_back(f.Name); });
  fs.VisitAll([&](Flag& f) { all.push_back(f.Name); });
  EXPECT_THAT(visited, ElementsAre("B", "a"));
  EXPECT_THAT(all, ElementsAre("B", "a", "hidden", "unset"));
  EXPECT_TRUE(fs.Parsed());
}

TEST(FlagParse, UserDefinedHelpFlagIsAnOrdinaryFlag) {
  FlagSet fs("t", ContinueOnError);
  auto* help = fs.String("help", "", "");
  ASSERT_FALSE(fs.Parse({"-help", "topic", "rest"}));
  EXPECT_EQ(help->Get(), "topic");
  EXPECT_THAT(fs.Args(), ElementsAre("rest"));
}

TEST(FlagParse, HelpfullReturnsErrHelpAfterListingEveryVisibleFlag) {
  FlagSet fs("prog", ContinueOnError);
  io::StringWriter out;
  fs.SetOutput(&out);
  fs.Bool("quiet", false, "Be quiet.");
  fs.Bool("secret", false, "");
  fs.Lookup("secret")->Hidden = true;
  Error err = fs.Parse({"-helpfull"});
  EXPECT_TRUE(ErrHelp == err);
  EXPECT_EQ(out.str(), "Usage of prog:\n  -quiet=false: Be quiet.\n");
}

TEST(FlagSetOps, SetLookupAndErrors) {
  FlagSet fs("t", ContinueOnError);
  auto* n = fs.Int("n", 5, "");
  EXPECT_EQ(fs.Set("missing", "1").Message(), "no such flag -missing");
  EXPECT_FALSE(fs.Set("n", "9"));
  EXPECT_EQ(n->Get(), 9);
  EXPECT_EQ(fs.Lookup("n")->def_value, "5");
  std::vector<std::string> visited;
  fs.Visit([&](Flag& f) { visited.push_back(f.Name); });
  EXPECT_THAT(visited, ElementsAre("n"));
  EXPECT_TRUE(fs.Set("n", "nine"));
  EXPECT_EQ(fs.Lookup("nope"), nullptr);
  EXPECT_EQ(fs.Arg(3), "");
}

// Each kind's parsing, text form and fallback value on failure.
TEST(FlagKinds, SetAndString) {
  struct Case {
    std::string kind, input, want_string;
    bool ok;
  };
  const Case cases[] = {
      {"bool", "T", "true", true},
      {"bool", "False", "false", true},
      {"bool", "yes", "false", false},
      {"int", "-0x7fffffffffffffff", "-9223372036854775807", true},
      {"int", "0o17", "15", true},
      {"int", "1__0", "0", false},
      {"int", "_10", "0", false},
      {"int", "99999999999999999999", "9223372036854775807", false},
      {"int", "-99999999999999999999", "-9223372036854775808", false},
      {"uint", "18446744073709551615", "18446744073709551615", true},
      {"uint", "-1", "0", false},
      {"float64", "1e6", "1e+06", true},
      {"float64", "123456", "123456", true},
      {"float64", "0.00001", "1e-05", true},
      {"float64", "2.5", "2.5", true},
      {"float64", "-inf", "-Inf", true},
      {"float64", "x", "0", false},
      {"duration", "1h2m3.5s", "1h2m3.5s", true},
      {"duration", "1.5ms", "1.5ms", true},
      {"duration", "-0", "0s", true},
      {"duration", "2\u00b5s", "2\u00b5s", true},  // micro sign
      {"duration", "2\u03bcs", "2\u00b5s", true},  // Greek mu
      {"duration", "1.0000000001s", "1s", true},
      {"duration", "5", "0s", false},
      {"duration", "1d", "0s", false},
      {"string", "", "", true},
      {"list", "a,,b", "a,,b", true},
      {"list", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.input);
    FlagSet fs("t", ContinueOnError);
    if (c.kind == "bool") fs.Bool("f", true, "");
    if (c.kind == "int") fs.Int("f", 3, "");
    if (c.kind == "uint") fs.Uint64("f", 3, "");
    if (c.kind == "float64") fs.Float64("f", 3, "");
    if (c.kind == "duration") fs.Duration("f", absl::Seconds(3), "");
    if (c.kind == "string") fs.String("f", "x", "");
    if (c.kind == "list") fs.StringList("f", {"x"}, "");
    Error err = fs.Set("f", c.input);
    EXPECT_EQ(!err, c.ok) << err.Message();
    EXPECT_EQ(fs.Lookup("f")->Value->String(), c.want_string);
  }
}

TEST(FlagKinds, GetValuesAndErrorTexts) {
  FlagSet fs("t", ContinueOnError);
  auto* l = fs.StringList("l", {}, "");
  ASSERT_FALSE(fs.Set("l", ""));
  EXPECT_THAT(l->Get(), ElementsAre(""));  // one empty text
  FlagAny v = fs.Lookup("l")->Value->Get();
  EXPECT_THAT(std::get<std::vector<std::string>>(v), ElementsAre(""));

  fs.Duration("d", absl::ZeroDuration(), "");
  EXPECT_EQ(fs.Lookup("d")->def_value, "0s");
  EXPECT_EQ(fs.Set("d", "3x").Message(), "time: unknown unit \"x\" in duration \"3x\"");
  EXPECT_EQ(fs.Set("d", "h").Message(), "time: invalid duration \"h\"");
  EXPECT_EQ(fs.Set("d", "3").Message(), "time: missing unit in duration \"3\"");
  EXPECT_EQ(fs.Set("d", "9999999999h").Message(), "time: invalid duration \"9999999999h\"");

  fs.Int("i", 0, "");
  EXPECT_EQ(fs.Set("i", "z").Message(), "strconv.ParseInt: parsing \"z\": invalid syntax");
}

TEST(FlagKinds, TypeDescriptions) {
  FlagSet fs("t", ContinueOnError);
  fs.Bool("a", false, "");
  fs.Int("b", 0, "");
  fs.Int64("c", 0, "");
  fs.Uint("d", 0, "");
  fs.Uint64("e", 0, "");
  fs.Float64("f", 0, "");
  fs.String("g", "", "");
  fs.Duration("h", absl::ZeroDuration(), "");
  fs.StringList("i", {}, "");
  std::vector<std::string> types;
  fs.VisitAll([&](Flag& f) {
    types.push_back(dynamic_cast<TypeDescribed*>(f.Value)->TypeDescription());
  });
  EXPECT_THAT(types, ElementsAre("bool", "int", "int64", "uint", "uint64", "float64", "string",
                                 "duration", "comma delimited string"));
}

TEST(FlagDefine, RecordsModuleAndFunction) {
  FlagSet fs("t", ContinueOnError);
  fs.Bool("here", false, "");
  const Flag* f = fs.Lookup("here");
  EXPECT_EQ(f->ImportPath, "src/base/flag");
  EXPECT_EQ(f->Metadata.registering_function, "src/base/flag.TestBody");
  EXPECT_FALSE(f->Important);

  {
    HookRestorer main_dir = importpath::ReplaceMainModuleDirForTesting("src/base/flag");
    fs.Bool("mine", false, "");
  }
  EXPECT_EQ(fs.Lookup("mine")->ImportPath, "main");
  EXPECT_TRUE(fs.Lookup("mine")->Important);
}

TEST(FlagDefine, RedefinitionPanicsWithMessage) {
  FlagSet fs("myset", ContinueOnError);
  io::StringWriter out;
  fs.SetOutput(&out);
  fs.Bool("v", false, "");
  try {
    fs.Bool("v", false, "");  // not the command-line set: no allow-list
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(),
              "myset flag redefined: v first defined at: \"src/base/flag\" redefined at: "
              "\"src/base/flag\"");
    EXPECT_EQ(out.str(), p.value() + "\n");
  }
}

TEST(FlagDefine, CommandLineAllowsEntryModuleToRedefineVAndVersion) {
  FlagSet& cl = CommandLine();
  static FlagVar<int64_t> logging_v, main_v;
  cl.IntVar(&logging_v, "v", 0, "logging v");
  {
    HookRestorer main_dir = importpath::ReplaceMainModuleDirForTesting("src/base/flag");
    cl.IntVar(&main_v, "v", 1, "main v");
  }
  EXPECT_EQ(cl.Lookup("v")->Usage, "main v");
  EXPECT_FALSE(cl.Set("v", "3"));
  EXPECT_EQ(main_v.Get(), 3);
  // The entry module's definition stays whichever arrives first.
  static FlagVar<int64_t> late;
  cl.IntVar(&late, "v", 0, "late logging v");
  EXPECT_EQ(cl.Lookup("v")->Usage, "main v");
  // Any other name is a redefinition, also on the command-line set.
  cl.Bool("cl_once", false, "");
  EXPECT_THROW(cl.Bool("cl_once", false, ""), Panic);
}

TEST(FlagCommandLine, HasUndefokAndProgramPath) {
  const Flag* f = CommandLine().Lookup("undefok");
  ASSERT_NE(f, nullptr);
  EXPECT_THAT(f->Usage, HasSubstr("IMPORTANT: flags in this list that have arguments MUST"));
  ASSERT_FALSE(ProcessArgs().empty());
  EXPECT_EQ(CommandLine().Name(), ProcessArgs()[0]);
}

TEST(FlagCommandLine, SecondModuleLevelParsePanics) {
  ProcessArgs().resize(1);
  Parse();
  EXPECT_TRUE(Parsed());
  try {
    Parse();
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(),
              "flag.Parse called multiple times (only velmar.Init should call flag.Parse)");
  }
}

TEST(FlagErrorHandling, PanicOnErrorCarriesTheError) {
  FlagSet fs("t", PanicOnError);
  io::StringWriter out;
  fs.SetOutput(&out);
  try {
    (void)fs.Parse({"-nope"});
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(), "flags provided but not defined: -nope");
  }
  FlagSet odd("t", static_cast<ErrorHandling>(7));
  odd.SetOutput(&out);
  try {
    (void)odd.Parse({"-nope"});
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(), "unknown value of FlagSet.errorHandling");
  }
}

using FlagDeathTest = ::testing::Test;

TEST_F(FlagDeathTest, ExitOnErrorExitsTwoAfterTheLines) {
  EXPECT_EXIT(
      {
        FlagSet fs("t", ExitOnError);
        fs.Int("n", 0, "n usage");
        (void)fs.Parse({"-n"});
      },
      ::testing::ExitedWithCode(2),
      ::testing::Eq("flag needs an argument: -n\nUsage of t:\n  -n=0: n usage\n"
                    "error during flag parsing, exiting cleanly with status 2...\n"));
  // ErrHelp ends the process too, but without the error line.
  EXPECT_EXIT(
      {
        FlagSet fs("t", ExitOnError);
        (void)fs.Parse({"-helpfull"});
      },
      ::testing::ExitedWithCode(2), ::testing::Eq("Usage of t:\n"));
}

TEST_F(FlagDeathTest, OnlyCheckArgsExitsZeroAfterParsing) {
  EXPECT_EXIT(
      {
        FlagSet fs("t", ContinueOnError);
        fs.Int("n", 0, "");
        (void)fs.Parse({"-only_check_args", "-n=2"});
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hov::flag
