// The second half of the engine schema (step payloads, interaction requests, executor, render and
// accumulated records in noctra.proto; the agent-state, tool-result, browser-payload, guardian,
// swarm and safety-signal files) and the conversation record that carries it (trajectory,
// executor inputs, agent service messages, Tovik step payloads). Checks the shape of each file
// as the program compiled it, the markers that readers and telemetry redaction take from the
// descriptors, and the storage rules that saved trajectories depend on: a record survives every
// encoding unchanged, including parts that this build does not know.

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <google/protobuf/wire_format_lite.h>

#include "gtest/gtest.h"
#include "noctra/modelapi/proto/safety_signals_extension.pb.h"
#include "noctra_pb/custom_extensions.pb.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/service.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "pellix_coder/tovik/proto/trajectory_steps.pb.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;
namespace np = brm::noctra_pb;
using WFL = pb::internal::WireFormatLite;

struct Shape {
  int messages = 0;  // nested included, map entries excluded
  int map_entries = 0;
  int enums = 0;  // nested included
  int enum_values = 0;
  int fields = 0;
  int semantic = 0;           // fields carrying (morvish.semantic_type)
  int field_details = 0;      // map fields carrying (morvish.field_details)
  int explicit_presence = 0;  // fields declared `optional`
  int oneofs = 0;             // written oneofs, not the ones `optional` makes
  int deprecated_messages = 0;
  int deprecated_values = 0;
  int deprecated_fields = 0;

  bool operator==(const Shape&) const = default;
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << "{messages " << s.messages << ", maps " << s.map_entries << ", enums " << s.enums
      << ", values " << s.enum_values << ", fields " << s.fields << ", semantic " << s.semantic
      << ", field_details " << s.field_details << ", optional " << s.explicit_presence
      << ", oneofs " << s.oneofs << ", deprecated messages/values/fields "
      << s.deprecated_messages << "/" << s.deprecated_values << "/" << s.deprecated_fields << "}";
}

void CountEnum(const pb::EnumDescriptor* e, Shape& s) {
  ++s.enums;
  s.enum_values += e->value_count();
  for (int i = 0; i < e->value_count(); ++i) {
    if (e->value(i)->options().deprecated()) ++s.deprecated_values;
  }
}

void CountMessage(const pb::Descriptor* d, Shape& s) {
  if (d->options().map_entry()) {
    ++s.map_entries;
    return;
  }
  ++s.messages;
  if (d->options().deprecated()) ++s.deprecated_messages;
  s.oneofs += d->real_oneof_decl_count();
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    ++s.fields;
    if (f->options().HasExtension(morvish::semantic_type)) ++s.semantic;
    if (f->options().HasExtension(morvish::field_details)) ++s.field_details;
    if (f->has_optional_keyword()) ++s.explicit_presence;
    if (f->options().deprecated()) ++s.deprecated_fields;
  }
  for (int i = 0; i < d->enum_type_count(); ++i) CountEnum(d->enum_type(i), s);
  for (int i = 0; i < d->nested_type_count(); ++i) CountMessage(d->nested_type(i), s);
}

const pb::FileDescriptor* File(const std::string& name) {
  return pb::DescriptorPool::generated_pool()->FindFileByName(name);
}

// The second half of noctra.proto is declared after the first, starting with the interaction
// request, and holds no top-level enums.
TEST(Engine2SchemaTest, SecondHalfOfEngineFileHasEveryTypeAndMarker) {
  const pb::FileDescriptor* file = File("noctra_pb/noctra.proto");
  ASSERT_NE(file, nullptr);
  int first = -1;
  for (int i = 0; i < file->message_type_count(); ++i) {
    if (file->message_type(i)->name() == "RequestedInteraction") first = i;
  }
  ASSERT_GE(first, 0);
  EXPECT_EQ(file->message_type(file->message_type_count() - 1)->name(), "AccumulatedBackgroundTask");

  Shape got;
  for (int i = first; i < file->message_type_count(); ++i) CountMessage(file->message_type(i), got);
  Shape want;
  want.messages = 244;
  want.map_entries = 12;
  want.enums = 8;
  want.enum_values = 33;
  want.fields = 1203;
  want.semantic = 904;
  want.field_details = 12;
  want.explicit_presence = 36;
  want.oneofs = 16;
  want.deprecated_messages = 47;
  want.deprecated_fields = 111;
  EXPECT_EQ(got, want);
}

TEST(Engine2SchemaTest, OtherFilesHaveEveryTypeAndMarker) {
  struct Row {
    const char* file;
    const char* package;
    Shape want;
  };
  // In member order: messages, map_entries, enums, enum_values, fields, semantic, field_details,
  // explicit_presence, oneofs, deprecated messages/values/fields.
  const Row rows[] = {
      {"vostra_noctra_pb/vostra_noctra.proto", "brm.vostra_noctra_pb",
       {50, 9, 3, 14, 241, 0, 0, 18, 3, 2, 1, 20}},
      {"noctra/core/tools_pb/tools.proto", "brm.noctra.core.tools",
       {18, 0, 1, 4, 68, 0, 0, 1, 0, 0, 0, 1}},
      {"noctra/ext/plugins/browser/browserpb/browser_payload.proto", "brm.browser_payload_pb",
       {4, 0, 1, 4, 13, 0, 0, 0, 0, 0, 0, 0}},
      {"noctra/policyguardian/state.proto", "vostra.noctra.policyguardian",
       {5, 5, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0}},
      {"noctra/core/native_swarm/proto/model_descriptions.proto", "brm.noctra.native_swarm",
       {3, 1, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}},
      {"pellix_coder/proto/trajectory.proto", "pellix_coder",
       {5, 0, 1, 4, 160, 0, 0, 0, 1, 0, 0, 58}},
      {"pellix_coder/tovik/proto/trajectory_steps.proto", "devtools.tovik.agent.trajectory_steps",
       {52, 0, 2, 9, 152, 0, 0, 91, 4, 0, 0, 0}},
      {"pellix_coder/framework/executor/agentexecutor/proto/inputs.proto",
       "pellix_coder.agentexecutor", {5, 0, 0, 0, 24, 0, 0, 0, 1, 0, 0, 2}},
      {"pellix_coder/proto/service.proto", "pellix_coder", {22, 0, 0, 0, 33, 0, 0, 0, 4, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const pb::FileDescriptor* f = File(r.file);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->package(), r.package);
    Shape got;
    for (int i = 0; i < f->enum_type_count(); ++i) CountEnum(f->enum_type(i), got);
    for (int i = 0; i < f->message_type_count(); ++i) CountMessage(f->message_type(i), got);
    EXPECT_EQ(got, r.want);
  }
}

TEST(Engine2SchemaTest, FieldClassesAndDeprecationReadThroughReflection) {
  struct Row {
    const char* message;  // full name
    const char* field;
    int number;
    morvish::SemanticType semantic;  // ST_NOT_SPECIFIED: the field carries none
    bool deprecated;
  };
  const Row rows[] = {
      {"brm.noctra_pb.SorvaneUserInteraction", "trajectory_id", 1, morvish::ST_SESSION_ID, false},
      {"brm.noctra_pb.SorvaneUserInteraction", "send_command_input", 16, morvish::ST_NOT_SPECIFIED,
       true},
      {"brm.noctra_pb.PermissionInteractionSpec", "suggested_persist_pattern", 2,
       morvish::ST_USER_CONTENT, false},
      {"brm.noctra_pb.NoctraStepRunCommand", "raw_debug_output", 24, morvish::ST_DEBUG_INFO,
       false},
      {"brm.noctra_pb.NoctraStepRunCommand", "should_auto_run", 15,
       morvish::ST_VELMAR_OPERATIONAL_DATA, true},
      {"brm.noctra_pb.NoctraStepPlannerResponse", "thinking_duration", 11,
       morvish::ST_VELMAR_OPERATIONAL_METRICS, false},
      {"pellix_coder.Step", "browser_scroll", 101, morvish::ST_NOT_SPECIFIED, true},
      {"pellix_coder.Step", "generic_step", 159, morvish::ST_NOT_SPECIFIED, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.message) + "." + r.field);
    const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(r.message);
    ASSERT_NE(d, nullptr);
    const pb::FieldDescriptor* f = d->FindFieldByName(r.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->number(), r.number);
    EXPECT_EQ(f->options().GetExtension(morvish::semantic_type), r.semantic);
    EXPECT_EQ(f->options().deprecated(), r.deprecated);
  }
  // Deprecated specifications that exist only to keep old records decodable.
  EXPECT_TRUE(np::SorvaneMcpInteractionSpec::descriptor()->options().deprecated());
  EXPECT_EQ(np::SorvaneMcpInteractionSpec::descriptor()->field_count(), 0);

  const pb::FieldDescriptor* args = np::NoctraStepGeneric::descriptor()->FindFieldByName("args");
  ASSERT_NE(args, nullptr);
  ASSERT_TRUE(args->is_map());
  const morvish::FieldDetails& fd = args->options().GetExtension(morvish::field_details);
  ASSERT_EQ(fd.key_annotations().semantic_type_size(), 1);
  EXPECT_EQ(fd.key_annotations().semantic_type(0), morvish::ST_USER_CONTENT);
  ASSERT_EQ(fd.value_annotations().semantic_type_size(), 1);
  EXPECT_EQ(fd.value_annotations().semantic_type(0), morvish::ST_USER_CONTENT);
}

pellix_coder::Trajectory SampleTrajectory() {
  pellix_coder::Trajectory t;
  t.set_trajectory_id("2f1c7a52-8c1e-4a43-9a43-4b1b3a0d9e11");
  t.set_sorvane_id("9b0e2d5c-3f7a-4e2b-8d61-0c9f5a7e4b20");

  pellix_coder::Step* user = t.add_steps();
  user->set_type(np::NOCTRA_STEP_TYPE_USER_INPUT);
  user->set_status(np::NOCTRA_STEP_STATUS_DONE);
  user->mutable_metadata()->mutable_created_at()->set_seconds(1700000000);
  user->mutable_user_input()->set_user_response("list the files, then \"run\" the tests ✓");
  user->mutable_user_input()->add_tags("first");

  pellix_coder::Step* plan = t.add_steps();
  plan->set_type(np::NOCTRA_STEP_TYPE_PLANNER_RESPONSE);
  plan->set_status(np::NOCTRA_STEP_STATUS_DONE);
  np::NoctraStepPlannerResponse* pr = plan->mutable_planner_response();
  pr->set_response("Running the tests.");
  pr->set_thinking_signature(std::string("\x00\xff\x10sig", 6));
  pr->mutable_thinking_duration()->set_nanos(250000000);
  brm::trevoxa_common_pb::ChatToolCall* call = pr->add_tool_calls();
  call->set_id("call-1");
  call->set_name("run_command");
  call->set_arguments_json(R"({"CommandLine":"make test"})");

  pellix_coder::Step* run = t.add_steps();
  run->set_type(np::NOCTRA_STEP_TYPE_RUN_COMMAND);
  run->set_status(np::NOCTRA_STEP_STATUS_DONE);
  np::NoctraStepRunCommand* rc = run->mutable_run_command();
  rc->set_command_line("make test");
  rc->set_cwd("/tmp/work");
  rc->set_exit_code(0);  // explicit presence: a zero exit code is not an unknown one
  rc->mutable_combined_output()->set_full("ok\n");
  run->mutable_task_details();  // empty, but present
  run->add_completed_interactions()->mutable_response()->mutable_permission()->set_allow(true);
  return t;
}

TEST(Engine2RoundTripTest, TrajectorySurvivesBinaryJsonAndTextUnchanged) {
  const pellix_coder::Trajectory want = SampleTrajectory();

  pellix_coder::Trajectory from_binary;
  ASSERT_TRUE(from_binary.ParseFromString(want.SerializeAsString()));

  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(want, &json).ok());
  pellix_coder::Trajectory from_json;
  ASSERT_TRUE(pb::util::JsonStringToMessage(json, &from_json).ok()) << json;
  // Field names travel in their default lower camel case.
  EXPECT_NE(json.find("\"sorvaneId\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"plannerResponse\""), std::string::npos) << json;

  std::string text;
  ASSERT_TRUE(pb::TextFormat::PrintToString(want, &text));
  pellix_coder::Trajectory from_text;
  ASSERT_TRUE(pb::TextFormat::ParseFromString(text, &from_text)) << text;

  for (const pellix_coder::Trajectory* got : {&from_binary, &from_json, &from_text}) {
    std::string diff;
    pb::util::MessageDifferencer d;
    d.ReportDifferencesToString(&diff);
    EXPECT_TRUE(d.Compare(want, *got)) << diff;
    ASSERT_EQ(got->steps_size(), 3);
    EXPECT_EQ(got->steps(1).step_case(), pellix_coder::Step::kPlannerResponse);
    EXPECT_TRUE(got->steps(2).run_command().has_exit_code());
    EXPECT_TRUE(got->steps(2).has_task_details());
    EXPECT_FALSE(got->steps(1).has_task_details());
  }
}

// Hand-made wire records: one varint field, or one length-delimited field.
std::string Varint(int field, uint64_t v) {
  std::string out;
  {
    pb::io::StringOutputStream raw(&out);
    pb::io::CodedOutputStream os(&raw);
    WFL::WriteUInt64(field, v, &os);
  }
  return out;
}

std::string Bytes(int field, const std::string& v) {
  std::string out;
  {
    pb::io::StringOutputStream raw(&out);
    pb::io::CodedOutputStream os(&raw);
    WFL::WriteBytes(field, v, &os);
  }
  return out;
}

// Records written by a newer build keep what this build does not know: enum numbers it does not
// declare, fields it does not declare (also inside payloads), and oneof members it does not
// declare. Known fields are written in number order before unknown ones, so the input below is
// already in the order a re-encoding produces and must come back byte for byte.
TEST(Engine2RoundTripTest, UnknownFieldsAndEnumNumbersSurviveBinaryRoundTrip) {
  struct Case {
    const char* name;
    pb::Message* msg;
    std::string bytes;
  };
  pellix_coder::Step step;
  np::RequestedInteraction request;
  pellix_coder::Trajectory trajectory;
  const Case cases[] = {
      {"undeclared step type and status", &step, Varint(1, 9999) + Varint(4, 77)},
      {"undeclared field of a step and inside its payload", &step,
       Bytes(28, Bytes(23, "ls") + Varint(900, 5)) + Bytes(1000, "future")},
      {"undeclared member of the interaction oneof", &request, Bytes(99, "new kind")},
      {"undeclared trajectory type inside a nested step", &trajectory,
       Bytes(2, Varint(1, 4242)) + Varint(4, 31337)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.msg->Clear();
    ASSERT_TRUE(c.msg->ParseFromString(c.bytes));
    EXPECT_EQ(c.msg->SerializeAsString(), c.bytes);
  }
  ASSERT_TRUE(step.ParseFromString(Varint(1, 9999)));
  EXPECT_EQ(static_cast<int>(step.type()), 9999);
}

// The Tovik payload file comes from an edition with explicit presence for every singular field:
// a scalar that was set to zero is written, an unset one is not. Proto3 members elsewhere stay
// implicit, and repeated numbers are packed.
TEST(Engine2WireFormTest, PresenceAndPackingAsTheFilesDeclare) {
  namespace ts = devtools::tovik::agent::trajectory_steps;
  ts::BuildReply set_false;
  set_false.set_succeeded(false);
  ts::BuildReply unset;
  ts::DummyStep::Args args;
  args.set_a(0);
  ts::ProposeAICommentsStep::AIComment unspecified_side;
  unspecified_side.set_side(ts::ProposeAICommentsStep::AIComment::SIDE_UNSPECIFIED);
  ts::ProposeAICommentsStep::AIComment future_side;
  future_side.set_side(static_cast<ts::ProposeAICommentsStep::AIComment::Side>(7));
  pellix_coder::RevertRequest revert_zero;
  revert_zero.set_index(0);
  pellix_coder::CancelStepsRequest cancel;
  cancel.add_indices(1);
  cancel.add_indices(300);
  pellix_coder::Trajectory no_conversation;
  no_conversation.set_sorvane_id("");

  struct Case {
    const char* name;
    const pb::Message* msg;
    std::string want;
  };
  const Case cases[] = {
      {"succeeded set to false", &set_false, Varint(1, 0)},
      {"succeeded never set", &unset, ""},
      {"a set to zero, b unset", &args, Varint(1, 0)},
      {"side set to unspecified", &unspecified_side, Varint(2, 0)},
      {"undeclared side number", &future_side, Varint(2, 7)},
      {"proto3 index zero", &revert_zero, ""},
      {"proto3 empty conversation id", &no_conversation, ""},
      {"packed step indices", &cancel, Bytes(1, std::string("\x01\xac\x02", 3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.msg->SerializeAsString(), c.want);
  }
  ts::BuildReply back;
  ASSERT_TRUE(back.ParseFromString(Varint(1, 0)));
  EXPECT_TRUE(back.has_succeeded());
  EXPECT_FALSE(ts::BuildReply().has_succeeded());

  // Strings are checked as UTF-8 on decoding, in the lowered Tovik file as in the proto3 ones.
  ts::LookupResult lookup;
  EXPECT_FALSE(lookup.ParseFromString(Bytes(3, "\xff\xfe")));
  pellix_coder::Trajectory trajectory;
  EXPECT_FALSE(trajectory.ParseFromString(Bytes(1, "\xc3")));
}

TEST(Engine2SchemaTest, SafetySignalsExtendCustomExtensions) {
  const pb::FieldDescriptor* ext = pb::DescriptorPool::generated_pool()->FindExtensionByNumber(
      np::CustomExtensions::descriptor(), 113);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->full_name(), "brm.noctra_pb.safety_signals");

  np::CustomExtensions with;
  with.MutableExtension(np::safety_signals);
  np::CustomExtensions back;
  ASSERT_TRUE(back.ParseFromString(with.SerializeAsString()));
  EXPECT_TRUE(back.HasExtension(np::safety_signals));
  EXPECT_FALSE(np::CustomExtensions().HasExtension(np::safety_signals));
}

}  // namespace
}  // namespace hov::schema
