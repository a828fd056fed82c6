// Enum and oneof text, the JSON and text file encodings, and the route of libprotobuf's log
// messages into the program's logger.

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>

#include "base/logsink/logsink.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "schema/codec.h"
#include "schema/enum_text.h"
#include "schema/pblog.h"
#include "testing/fixtures/log_capture.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;
namespace tc = brm::trevoxa_common_pb;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(EnumTextTest, NameOrDecimalNumber) {
  struct Row {
    const pb::EnumDescriptor* desc;
    int number;
    const char* want;
  };
  const Row rows[] = {
      {tc::Model_descriptor(), 0, "MODEL_UNSPECIFIED"},
      {tc::Model_descriptor(), 1026, "MODEL_PLACEHOLDER_M26"},
      {tc::Model_descriptor(), 57, "57"},
      {tc::Model_descriptor(), -3, "-3"},
      {tc::Model_descriptor(), 2651, "2651"},
      {tc::ThirdPartyWebSearchProvider_descriptor(), 1, "1"},
      {tc::Language_descriptor(), 92, "92"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(EnumText(row.desc, row.number), row.want) << row.desc->name() << " " << row.number;
  }
  EXPECT_EQ(EnumText(tc::AGENT_PERMISSION_PRESET_REQUEST_REVIEW),
            "AGENT_PERMISSION_PRESET_REQUEST_REVIEW");
  EXPECT_EQ(EnumText(static_cast<tc::ExperimentKey>(1)), "1");
}

TEST(EnumTextTest, OneofCase) {
  tc::Media media;
  const pb::OneofDescriptor* payload = media.GetDescriptor()->FindOneofByName("payload");
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(OneofCaseText(media, payload), "");
  media.set_inline_data("x");
  media.mutable_blobref();  // replaces inline_data
  EXPECT_EQ(OneofCaseText(media, payload), "blobref");
  EXPECT_EQ(OneofCaseText(payload, media.payload_case()), "blobref");
  EXPECT_EQ(OneofCaseText(payload, 0), "");
  EXPECT_EQ(OneofCaseText(payload, 999), "999");
}

// The user configuration is read leniently, artifact metadata strictly.
TEST(JsonTest, LenientDropsUnknownNamesStrictRejectsThem) {
  struct Row {
    const char* name;
    const char* json;
    bool lenient_ok;
    bool strict_ok;
  };
  const Row rows[] = {
      {"known", R"({"disableCodeSnippetTelemetry": true, "planningMode": "PLANNING_MODE_OFF"})",
       true, true},
      {"unknown field", R"({"disableCodeSnippetTelemetry": true, "noSuchField": {"a": [1]}})",
       true, false},
      {"unknown enum name", R"({"disableCodeSnippetTelemetry": true, "planningMode": "NOPE"})",
       true, false},
      {"malformed", R"({"disableCodeSnippetTelemetry": tru)", false, false},
      {"wrong type", R"({"disableCodeSnippetTelemetry": [1]})", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tc::UserSettings lenient;
    lenient.set_demo_mode_enabled(true);  // must not survive a read
    Error err = ReadJson(row.json, &lenient, JsonReadMode::kLenient);
    EXPECT_EQ(!err, row.lenient_ok) << err.Message();
    EXPECT_FALSE(lenient.demo_mode_enabled());
    if (!err) {
      EXPECT_TRUE(lenient.disable_code_snippet_telemetry());
    } else {
      EXPECT_EQ(lenient.ByteSizeLong(), 0u) << "no partial result";
    }
    tc::UserSettings strict;
    err = ReadJson(row.json, &strict, JsonReadMode::kStrict);
    EXPECT_EQ(!err, row.strict_ok) << err.Message();
    if (err) {
      EXPECT_THAT(err.Message(), HasSubstr("brm.trevoxa_common_pb.UserSettings"));
      EXPECT_EQ(strict.ByteSizeLong(), 0u);
    }
  }
  // The unknown value name leaves the field unset rather than at some other value.
  tc::UserSettings s;
  ASSERT_FALSE(ReadJson(R"({"planningMode": "NOPE"})", &s, JsonReadMode::kLenient));
  EXPECT_EQ(s.planning_mode(), 0);
  EXPECT_EQ(s.ByteSizeLong(), 0u);
}

TEST(JsonTest, FileFormRoundTrips) {
  tc::UserSettings s;
  s.set_disable_code_snippet_telemetry(true);
  s.set_artifact_review_mode(static_cast<tc::ArtifactReviewMode>(1));
  s.set_planning_mode(static_cast<tc::PlanningMode>(77));  // newer peer's value
  s.add_relative_working_dir_paths("a/b");

  Result<std::string> json = WriteJsonFile(s);
  ASSERT_TRUE(json.ok()) << json.error().Message();
  EXPECT_THAT(*json, HasSubstr("\n"));
  EXPECT_THAT(*json, HasSubstr("\"disableCodeSnippetTelemetry\": true"));
  EXPECT_THAT(*json, HasSubstr("\"relativeWorkingDirPaths\""));
  EXPECT_THAT(*json, HasSubstr("\"artifactReviewMode\": \"" +
                               EnumText(tc::ArtifactReviewMode_descriptor(), 1) + "\""));
  EXPECT_THAT(*json, HasSubstr("\"planningMode\": 77"));
  EXPECT_THAT(*json, Not(HasSubstr("demoModeEnabled")));  // defaults are left out

  tc::UserSettings back;
  ASSERT_FALSE(ReadJson(*json, &back, JsonReadMode::kStrict));
  EXPECT_EQ(back.SerializeAsString(), s.SerializeAsString());

  Result<std::string> compact = WriteJsonCompact(s);
  ASSERT_TRUE(compact.ok());
  EXPECT_THAT(*compact, Not(HasSubstr("\n")));
}

// The application state file: unknown fields are dropped, an unknown value name fails it all.
TEST(TextTest, UnknownFieldsDroppedUnknownValueNameFails) {
  tc::UserSettings s;
  Error err = ReadText(
      "disable_code_snippet_telemetry: true\n"
      "no_such_scalar: 3\n"
      "no_such_message { a: 1 b { c: \"x\" } }\n"
      "last_selected_model: MODEL_PLACEHOLDER_M26\n"
      "planning_mode: 77\n",
      &s);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(s.disable_code_snippet_telemetry());
  EXPECT_EQ(s.last_selected_model(), 1026);
  EXPECT_EQ(static_cast<int>(s.planning_mode()), 77);
  EXPECT_EQ(s.GetReflection()->GetUnknownFields(s).field_count(), 0);

  err = ReadText("disable_code_snippet_telemetry: true\nplanning_mode: NOPE\n", &s);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), HasSubstr("line 2"));
  EXPECT_THAT(err.Message(), HasSubstr("NOPE"));
  EXPECT_EQ(s.ByteSizeLong(), 0u) << "no partial result";

  EXPECT_TRUE(ReadText("disable_code_snippet_telemetry: {", &s));

  // Unknown fields nested far deeper than a stack are refused before they are read; brackets
  // in strings and comments do not count.
  err = ReadText("no_such_message " + std::string(100000, '{') + std::string(100000, '}'), &s);
  EXPECT_THAT(err.Message(), HasSubstr("nesting deeper than 1000 levels"));
  EXPECT_THAT(ReadText("a <" + std::string(2000, '<'), &s).Message(),
              HasSubstr("nesting deeper than 1000 levels"));
  ASSERT_FALSE(ReadText("relative_working_dir_paths: \"" + std::string(5000, '{') +
                            "\\\"\" # " + std::string(5000, '[') + "\nno_such { b: '{{{' }",
                        &s));
  EXPECT_EQ(s.relative_working_dir_paths(0), std::string(5000, '{') + "\"");

  // What WriteText produces, ReadText reads back.
  tc::UserSettings w;
  w.set_last_selected_model(tc::MODEL_CLAUDE_4_SONNET);
  w.add_relative_working_dir_paths("x \"y\"\n");
  tc::UserSettings r;
  ASSERT_FALSE(ReadText(WriteText(w), &r));
  EXPECT_EQ(r.SerializeAsString(), w.SerializeAsString());
}

TEST(TextTest, ShortTextIsOneLine) {
  tc::UserSettings s;
  s.add_relative_working_dir_paths("a\nb");
  s.set_last_selected_model(tc::MODEL_CLAUDE_4_SONNET);
  const std::string line = ShortText(s);
  EXPECT_THAT(line, Not(HasSubstr("\n")));
  EXPECT_THAT(line, HasSubstr("MODEL_CLAUDE_4_SONNET"));
}

TEST(ProtobufLogTest, LibraryMessagesReachTheLogger) {
  std::vector<testutil::LogCapture::Entry> got;
  {
    testutil::LogCapture logs;
    InstallProtobufLogHandler();
    GOOGLE_LOG(WARNING) << "library warning";
    GOOGLE_LOG(ERROR) << "library error";
    RemoveProtobufLogHandler();
    GOOGLE_LOG(INFO) << "after removal";  // back on the library's own stderr writer
    got = logs.Entries();
  }

  ASSERT_EQ(got.size(), 2u);
  EXPECT_THAT(got[0].text, HasSubstr("library warning"));
  EXPECT_THAT(got[0].text, HasSubstr("schema_util_test.cc:"));  // the caller's position
  EXPECT_EQ(got[0].severity, logsink::Severity::kWarning);
  EXPECT_THAT(got[1].text, HasSubstr("library error"));
  EXPECT_EQ(got[1].severity, logsink::Severity::kError);
}

TEST(ProtobufLogDeathTest, FatalEndsTheProgramThroughTheLogger) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        InstallProtobufLogHandler();
        GOOGLE_LOG(FATAL) << "library check failed";
      },
      "library check failed");
}

}  // namespace
}  // namespace hov::schema
