#include "experiments/snapshotfaskorfp/snapshot.h"

#include "absl/strings/str_join.h"
#include "gtest/gtest.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "v1internal_pb/skyloom.pb.h"

namespace hov::snapshotfaskorfp {
namespace {

namespace tc = ::brm::trevoxa_common_pb;
using velmar::internal::skyloom::v1internal::ListExperimentsResponse;

TEST(PropertiesTest, Normalized) {
  struct Case {
    Properties in;
    const char* client;
    const char* subclient;
    const char* system;
  };
  for (const Case& c : std::vector<Case>{
           {{" Vostra ", "cli", "linux"}, "vostra", "CLI", "linux"},
           {{"vostrax", " ide ", "Darwin"}, "hovermantle", "IDE", "macos"},
           {{"", "", "MACOS"}, "hovermantle", "HUB", "macos"},
           {{"hovermantle", "sdk", " Windows "}, "hovermantle", "SDK", "windows"},
           {{"x", "y", "freebsd"}, "hovermantle", "Y", "linux"},
       }) {
    auto n = c.in.normalized();
    EXPECT_EQ(n.client, c.client) << c.in.client_type;
    EXPECT_EQ(n.subclient, c.subclient) << c.in.subclient_type;
    EXPECT_EQ(n.system, c.system) << c.in.OSType;
  }
}

TEST(FlagValueTest, ReadsEveryForm) {
  struct Case {
    const char* text;
    FlagKind kind;
    std::string want;  // the value as FormatFlagValue writes it back
  };
  for (const Case& c : std::vector<Case>{
           {" null ", FlagKind::kNone, "null"},
           {"true", FlagKind::kBool, "true"},
           {"false", FlagKind::kBool, "false"},
           {R"("a\"<b")", FlagKind::kString, R"("a\"\u003cb")"},
           {R"({"double": 1.5})", FlagKind::kDouble, R"({"double":1.5})"},
           {"\n-42\t", FlagKind::kInt, "-42"},
       }) {
    auto v = ParseFlagValue(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().Message();
    EXPECT_EQ(v->kind, c.kind) << c.text;
    auto out = FormatFlagValue(*v);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, c.want) << c.text;
  }
  struct Bad {
    const char* text;
    const char* error;
  };
  for (const Bad& b : std::vector<Bad>{
           {"12a", R"(strconv.ParseInt: parsing "12a": invalid syntax)"},
           {"1.5", R"(strconv.ParseInt: parsing "1.5": invalid syntax)"},
           {"9223372036854775808",
            R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
       }) {
    auto v = ParseFlagValue(b.text);
    ASSERT_FALSE(v.ok()) << b.text;
    EXPECT_EQ(v.error().Message(), b.error);
  }
  FlagValue odd;
  odd.kind = static_cast<FlagKind>(9);
  auto out = FormatFlagValue(odd);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().Message(), "unknown flagKind 9");
}

constexpr std::string_view kFixture = R"({
  "base": {"a": true, "b": 1, "c": "s", "gone": null, "d": {"double": 0.5}},
  "subclients": {"CLI": {"a": null}, "IDE": {"b": 2}},
  "os": {"windows": {"c": null}, "macos": {"e": false}},
  "overrides": {"CLI,macos": {"f": "combined"}},
  "model_profiles": {"p": {"b": 3, "d": null}},
  "models": {"MODEL_PLACEHOLDER_M50": "p", "MODEL_PLACEHOLDER_M9": "p",
             "MODEL_PLACEHOLDER_M1": "no-such-profile"}
})";

// "name=value" per flag, in response order.
std::string Render(const ListExperimentsResponse& r) {
  std::vector<std::string> parts;
  for (const auto& f : r.flags()) {
    std::string v;
    switch (f.value_case()) {
      case ListExperimentsResponse::Flag::kBoolValue: v = f.bool_value() ? "true" : "false"; break;
      case ListExperimentsResponse::Flag::kIntValue: v = std::to_string(f.int_value()); break;
      case ListExperimentsResponse::Flag::kFloatValue:
        v = "f" + std::to_string(f.float_value());
        break;
      case ListExperimentsResponse::Flag::kStringValue: v = f.string_value(); break;
      default: v = "?";
    }
    parts.push_back(f.name() + "=" + v);
  }
  return absl::StrJoin(parts, ",");
}

TEST(ResponseTest, LayersApplyInOrder) {
  auto cohort = ParseCohortSnapshot(kFixture);
  ASSERT_TRUE(cohort.ok()) << cohort.error().Message();
  struct Case {
    Properties props;
    tc::Model model;
    const char* want;
  };
  const char* base = "a=true,b=1,c=s,d=f0.500000";
  for (const Case& c : std::vector<Case>{
           {{"", "", "linux"}, tc::MODEL_UNSPECIFIED, base},
           {{"", "cli", "linux"}, tc::MODEL_UNSPECIFIED, "b=1,c=s,d=f0.500000"},
           {{"", "ide", "linux"}, tc::MODEL_UNSPECIFIED, "a=true,b=2,c=s,d=f0.500000"},
           {{"", "", "windows"}, tc::MODEL_UNSPECIFIED, "a=true,b=1,d=f0.500000"},
           // HUB applies no combined layer; a known subclient on macOS does.
           {{"", "", "darwin"}, tc::MODEL_UNSPECIFIED, "a=true,b=1,c=s,d=f0.500000,e=false"},
           {{"", "cli", "darwin"}, tc::MODEL_UNSPECIFIED,
            "b=1,c=s,d=f0.500000,e=false,f=combined"},
           {{"", "", "plan9"}, tc::MODEL_UNSPECIFIED, base},
           {{"", "", "linux"}, tc::MODEL_PLACEHOLDER_M50, "a=true,b=3,c=s"},
           {{"", "", "linux"}, tc::MODEL_PLACEHOLDER_M9, "a=true,b=3,c=s"},
           {{"", "", "linux"}, tc::MODEL_PLACEHOLDER_M1, base},
           {{"", "", "linux"}, tc::MODEL_PLACEHOLDER_M2, base},
       }) {
    ListExperimentsResponse r;
    ResponseForCohort(*cohort, c.props.normalized(), c.model, &r);
    EXPECT_EQ(Render(r), c.want) << c.props.subclient_type << "/" << c.props.OSType << "/"
                                 << c.model;
    EXPECT_EQ(r.experiment_ids_size(), 0);
  }
}

TEST(CohortSnapshotTest, WritesBackWhatItReads) {
  auto cohort = ParseCohortSnapshot(kFixture);
  ASSERT_TRUE(cohort.ok());
  auto text = FormatCohortSnapshot(*cohort);
  ASSERT_TRUE(text.ok());
  auto again = ParseCohortSnapshot(*text);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*FormatCohortSnapshot(*again), *text);
  EXPECT_EQ(*FormatCohortSnapshot(CohortSnapshot{}), R"({"base":{}})");
  auto bad = ParseCohortSnapshot(R"({"base": {"x": 1.25}})");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().Message().find("invalid syntax"), std::string::npos);
}

TEST(FactoryTest, BuiltInDocumentGivesOneProviderPerModel) {
  auto linux_cli = NewFactory({"hovermantle", "cli", "linux"});
  auto p = linux_cli->NewProvider(Context::Background(), tc::MODEL_PLACEHOLDER_M50);
  EXPECT_EQ(p, linux_cli->NewProvider(Context::Background(), tc::MODEL_PLACEHOLDER_M50));
  EXPECT_NE(p, linux_cli->NewProvider(Context::Background(), tc::MODEL_UNSPECIFIED));
  EXPECT_TRUE(experiments::IsLoaded(p.get()));
  EXPECT_TRUE(p->IsEnabled("enable-pty"));
  EXPECT_EQ(p->GetInt("tool-output-max-bytes"), 10240);
  EXPECT_FALSE(p->IsEnabled("enable-file-explorer-tab"));  // removed for the CLI
  EXPECT_TRUE(p->GetExperimentIDs().empty());

  auto windows = NewFactory({"Vostra", "", "windows"});
  auto w = windows->NewProvider(Context::Background(), tc::MODEL_UNSPECIFIED);
  EXPECT_FALSE(w->IsEnabled("enable-pty"));
  EXPECT_TRUE(w->IsEnabled("enable-file-explorer-tab"));
}

}  // namespace
}  // namespace hov::snapshotfaskorfp
