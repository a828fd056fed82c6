#include "noctra/rehydration/rehydration.h"

#include "testing/noctra/steps.h"
#include "noctra_pb/noctra.pb.h"
#include "testing/fixtures/log_capture.h"

namespace hov::rehydration {
namespace {

namespace pb = ::brm::noctra_pb;
using ::pellix_coder::Step;
using testutil::Generic;
using testutil::ParseText;
using testutil::StepText;

constexpr char kViewFile[] =
    "type: NOCTRA_STEP_TYPE_VIEW_FILE status: NOCTRA_STEP_STATUS_RUNNING "
    "view_file { absolute_path_uri: 'file:///a.go' content: 'x' }";

TEST(RehydrateStepTest, NonGenericAndNullPassThrough) {
  auto step = StepText("type: NOCTRA_STEP_TYPE_RUN_COMMAND run_command { command_line: 'ls' }");
  EXPECT_EQ(RehydrateStep(step), step);
  EXPECT_EQ(RehydrateStep(nullptr), nullptr);
  // A generic type without the generic payload is not rehydrated either.
  auto bare = StepText("type: NOCTRA_STEP_TYPE_GENERIC status: NOCTRA_STEP_STATUS_ERROR");
  EXPECT_EQ(RehydrateStep(bare), bare);
}

TEST(RehydrateStepTest, PackedStepInEitherFormTakesGenericStatusTaskAndSensitivity) {
  const std::string packed =
      std::string("[type.googleapis.com/pellix_coder.Step] { ") + kViewFile + " }";
  const std::string outer =
      "task_details { id: 't1' } metadata { "
      "sensitivity_level: SENSITIVITY_LEVEL_REDACTED }";
  struct Case {
    const char* name;
    std::string generic;
  } cases[] = {
      {"current", "result { payload { " + packed + " } }"},
      {"legacy", "result { data { key: '__original_noctra_step' value { " + packed + " } } }"},
  };
  for (const auto& c : cases) {
    auto step = Generic("NOCTRA_STEP_STATUS_DONE", c.generic, outer);
    auto got = RehydrateStep(step);
    auto want = ParseText<Step>(std::string(kViewFile) + outer);
    want.set_status(pb::NOCTRA_STEP_STATUS_DONE);
    EXPECT_PROTO_EQ(*got, want) << c.name;
  }

  // The packed step's own task details and sensitivity level win.
  auto step = Generic("NOCTRA_STEP_STATUS_DONE",
                      "result { payload { [type.googleapis.com/pellix_coder.Step] { "
                      "type: NOCTRA_STEP_TYPE_VIEW_FILE task_details { id: 'inner' } "
                      "metadata { sensitivity_level: SENSITIVITY_LEVEL_STANDARD } } } }",
                      outer);
  auto got = RehydrateStep(step);
  EXPECT_EQ(got->task_details().id(), "inner");
  EXPECT_EQ(got->metadata().sensitivity_level(), pb::SENSITIVITY_LEVEL_STANDARD);
}

TEST(RehydrateStepTest, FallbackOrder) {
  const std::string call =
      "metadata { tool_source: NOCTRA_COMPONENT_SOURCE_BUILTIN "
      "tool_call { name: 'view_file' arguments_json: "
      "'{\"AbsolutePath\":\"/a/b.md\"}' } }";
  struct Case {
    const char* name;
    const char* status;
    std::string generic;
    std::string extra;
    pb::NoctraStepType want;  // GENERIC: the step comes back unchanged
  } cases[] = {
      {"unknown payload type, even failed with a call", "NOCTRA_STEP_STATUS_ERROR",
       "result { payload { [type.googleapis.com/brm.noctra_pb.SkillMetadata] { "
       "name: 'x' } } }",
       call, pb::NOCTRA_STEP_TYPE_GENERIC},
      {"done built-in without payload", "NOCTRA_STEP_STATUS_DONE", "result {}", call,
       pb::NOCTRA_STEP_TYPE_GENERIC},
      {"failed built-in", "NOCTRA_STEP_STATUS_ERROR", "result {}", call,
       pb::NOCTRA_STEP_TYPE_VIEW_FILE},
      {"canceled built-in", "NOCTRA_STEP_STATUS_CANCELED", "", call,
       pb::NOCTRA_STEP_TYPE_VIEW_FILE},
      {"interrupted built-in", "NOCTRA_STEP_STATUS_INTERRUPTED", "", call,
       pb::NOCTRA_STEP_TYPE_GENERIC},
      {"failed non-built-in", "NOCTRA_STEP_STATUS_ERROR", "",
       "metadata { tool_source: NOCTRA_COMPONENT_SOURCE_PROVIDER tool_call { "
       "name: 'view_file' } }",
       pb::NOCTRA_STEP_TYPE_GENERIC},
      {"failed built-in, unknown tool", "NOCTRA_STEP_STATUS_ERROR", "",
       "metadata { tool_source: NOCTRA_COMPONENT_SOURCE_BUILTIN tool_call { "
       "name: 'nope' } }",
       pb::NOCTRA_STEP_TYPE_GENERIC},
      {"modified call wins", "NOCTRA_STEP_STATUS_ERROR", "",
       "metadata { tool_source: NOCTRA_COMPONENT_SOURCE_BUILTIN tool_call { "
       "name: 'nope' } "
       "modified_tool_call { name: 'run_command' } }",
       pb::NOCTRA_STEP_TYPE_RUN_COMMAND},
  };
  for (const auto& c : cases) {
    auto step = Generic(c.status, c.generic, c.extra);
    auto got = RehydrateStep(step);
    EXPECT_EQ(got->type(), c.want) << c.name;
    if (c.want == pb::NOCTRA_STEP_TYPE_GENERIC) {
      EXPECT_EQ(got, step) << c.name;
    } else {
      EXPECT_FALSE(got->has_generic()) << c.name;
      EXPECT_EQ(got->status(), step->status()) << c.name;
      EXPECT_PROTO_EQ(got->metadata(), step->metadata());
    }
  }
}

TEST(PackedOriginalStepTest, UndecodableOrMissingGivesNone) {
  testutil::LogCapture logs;
  Step step = ParseText<Step>(
      "type: NOCTRA_STEP_TYPE_GENERIC generic { result { payload { "
      "type_url: 'type.googleapis.com/pellix_coder.Step' value: '\\377\\377' } "
      "} }");
  EXPECT_EQ(PackedOriginalStep(step), nullptr);
  EXPECT_TRUE(logs.Contains("failed to unmarshal original noctra step: "));
  // An undecodable packed step falls back to the generic step itself.
  auto shared = std::make_shared<const Step>(step);
  EXPECT_EQ(RehydrateStep(shared), shared);

  // Only generic steps carry one.
  step.set_type(pb::NOCTRA_STEP_TYPE_VIEW_FILE);
  logs.Clear();
  EXPECT_EQ(PackedOriginalStep(step), nullptr);
  EXPECT_TRUE(logs.Lines().empty());
}

TEST(SetOriginalStepTest, RoundTripsAndReplacesLegacyEntry) {
  auto result = ParseText<pb::GenericStepResult>(
      "result: 'r' data { key: '__original_noctra_step' value { "
      "[type.googleapis.com/pellix_coder.Step] { type: NOCTRA_STEP_TYPE_FINISH "
      "} } } "
      "data { key: 'other' value {} }");
  Step typed = ParseText<Step>(kViewFile);
  ASSERT_FALSE(SetOriginalStep(&result, &typed));
  EXPECT_EQ(result.data().count("__original_noctra_step"), 0u);
  EXPECT_EQ(result.data().count("other"), 1u);

  Step generic;
  generic.set_type(pb::NOCTRA_STEP_TYPE_GENERIC);
  *generic.mutable_generic()->mutable_result() = result;
  auto back = PackedOriginalStep(generic);
  ASSERT_NE(back, nullptr);
  EXPECT_PROTO_EQ(*back, typed);

  // A generic step is never packed, and null arguments do nothing.
  auto before = result;
  ASSERT_FALSE(SetOriginalStep(&result, &generic));
  ASSERT_FALSE(SetOriginalStep(&result, nullptr));
  ASSERT_FALSE(SetOriginalStep(nullptr, &typed));
  EXPECT_PROTO_EQ(result, before);
}

TEST(MigrateLegacyPayloadTest, MovesEntryIntoPayload) {
  Step step = ParseText<Step>(
      "type: NOCTRA_STEP_TYPE_GENERIC generic { result { "
      "payload { [type.googleapis.com/brm.noctra_pb.SkillMetadata] { name: "
      "'old' } } "
      "data { key: '__original_noctra_step' value { "
      "[type.googleapis.com/pellix_coder.Step] { type: NOCTRA_STEP_TYPE_FINISH "
      "} } } } }");
  EXPECT_EQ(MigrateLegacyPayload(&step), &step);
  const auto& result = step.generic().result();
  EXPECT_TRUE(result.data().empty());
  EXPECT_TRUE(result.payload().Is<Step>());
  auto typed = RehydrateStep(std::make_shared<const Step>(step));
  EXPECT_EQ(typed->type(), pb::NOCTRA_STEP_TYPE_FINISH);

  // Nothing to move: unchanged.
  Step plain = ParseText<Step>(kViewFile);
  Step copy = plain;
  EXPECT_EQ(MigrateLegacyPayload(&plain), &plain);
  EXPECT_PROTO_EQ(plain, copy);
  EXPECT_EQ(MigrateLegacyPayload(nullptr), nullptr);
}

}  // namespace
}  // namespace hov::rehydration
