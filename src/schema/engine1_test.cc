// The first half of the engine schema (noctra.proto: the engine enums, step metadata, the
// configuration messages, customizations and interaction records). Checks its shape as the
// program compiled it, the data classes and deprecation markers that telemetry redaction and
// readers take from the descriptors, and the presence and open-enum rules that stored
// trajectories and merged run configurations rely on.

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;
namespace np = brm::noctra_pb;

const pb::FileDescriptor* NoctraFile() {
  return pb::DescriptorPool::generated_pool()->FindFileByName("noctra_pb/noctra.proto");
}

// The first half is declared first in the file, so it is a prefix of the file's top-level
// enums and messages. The anchors pin both ends of that prefix.
constexpr int kEnums = 86;
constexpr int kMessages = 275;

struct Shape {
  int messages = 0;  // nested included, map entries excluded
  int map_entries = 0;
  int enums = 0;  // nested included
  int enum_values = 0;
  int fields = 0;
  int semantic = 0;       // fields carrying (morvish.semantic_type)
  int field_details = 0;  // map fields carrying (morvish.field_details)
  int explicit_presence = 0;  // fields declared `optional`
  int oneofs = 0;             // written oneofs, not the ones `optional` makes
  int deprecated_messages = 0;
  int deprecated_enums = 0;
  int deprecated_values = 0;
  int deprecated_fields = 0;

  bool operator==(const Shape&) const = default;
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << "{messages " << s.messages << ", maps " << s.map_entries << ", enums " << s.enums
      << ", values " << s.enum_values << ", fields " << s.fields << ", semantic " << s.semantic
      << ", field_details " << s.field_details << ", optional " << s.explicit_presence
      << ", oneofs " << s.oneofs << ", deprecated messages/enums/values/fields "
      << s.deprecated_messages << "/" << s.deprecated_enums << "/" << s.deprecated_values << "/"
      << s.deprecated_fields << "}";
}

void CountEnum(const pb::EnumDescriptor* e, Shape& s) {
  ++s.enums;
  if (e->options().deprecated()) ++s.deprecated_enums;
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

TEST(Engine1SchemaTest, FirstHalfHasEveryTypeAndMarker) {
  const pb::FileDescriptor* file = NoctraFile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "brm.noctra_pb");
  ASSERT_GE(file->enum_type_count(), kEnums);
  ASSERT_GE(file->message_type_count(), kMessages);
  EXPECT_EQ(file->enum_type(0)->name(), "DiscoveryCategory");
  EXPECT_EQ(file->enum_type(kEnums - 1)->name(), "RenderLocation");
  EXPECT_EQ(file->message_type(0)->name(), "RetryInfo");
  EXPECT_EQ(file->message_type(kMessages - 1)->name(), "ReadKnowledgeBaseItemToolConfig");

  Shape got;
  for (int i = 0; i < kEnums; ++i) CountEnum(file->enum_type(i), got);
  for (int i = 0; i < kMessages; ++i) CountMessage(file->message_type(i), got);

  Shape want;
  want.messages = kMessages + 8;
  want.map_entries = 26;
  want.enums = kEnums + 8;
  want.enum_values = 585;
  want.fields = 1431;
  want.semantic = 993;
  want.field_details = 23;
  want.explicit_presence = 347;
  want.oneofs = 37;
  want.deprecated_messages = 46;
  want.deprecated_enums = 7;
  want.deprecated_values = 49;
  want.deprecated_fields = 220;
  EXPECT_EQ(got, want);
}

const pb::FieldDescriptor* Field(const std::string& message, const std::string& field) {
  const pb::Descriptor* d =
      pb::DescriptorPool::generated_pool()->FindMessageTypeByName("brm.noctra_pb." + message);
  return d == nullptr ? nullptr : d->FindFieldByName(field);
}

TEST(Engine1SchemaTest, FieldClassesDeprecationAndPresence) {
  struct Row {
    const char* message;
    const char* field;
    int number;
    morvish::SemanticType semantic;  // ST_NOT_SPECIFIED: the field carries none
    bool deprecated;
    bool explicit_presence;
  };
  const Row rows[] = {
      {"NoctraStepMetadata", "created_at", 1, morvish::ST_TIMESTAMP, false, false},
      {"NoctraStepMetadata", "execution_id", 12, morvish::ST_SESSION_ID, false, false},
      {"NoctraStepMetadata", "requested_model", 13, morvish::ST_NOT_SPECIFIED, true, false},
      {"NoctraStepMetadata", "flow_credits_used", 14, morvish::ST_VELMAR_OPERATIONAL_METRICS,
       true, false},
      {"NoctraStepMetadata", "is_interrupting_step", 33, morvish::ST_VELMAR_OPERATIONAL_DATA,
       false, true},
      {"SnapshotMetadata", "user", 1, morvish::ST_USERNAME, false, false},
      {"RetryInfo", "error", 3, morvish::ST_DEBUG_INFO, false, false},
      {"CacheBreakpointMetadata", "content_checksum", 3,
       morvish::ST_VELMAR_GENERATED_USER_CONTENT_METADATA, false, false},
      {"RunCommandToolConfig", "shell_name", 5, morvish::ST_SOFTWARE_ID, false, false},
      {"RunCommandToolConfig", "force_disable", 2, morvish::ST_VELMAR_OPERATIONAL_DATA, true,
       true},
      {"McpOAuthConfig", "client_secret", 2, morvish::ST_SECURITY_KEY, false, false},
      {"McpHttpServerLaunchSpec", "env", 4, morvish::ST_SECURITY_MATERIAL, false, false},
      {"SidecarConfig", "disabled", 4, morvish::ST_VELMAR_OPERATIONAL_DATA, true, false},
      // A patch not computed and an empty patch (no changes) must stay apart.
      {"WorkspaceInitializationDataGit", "head_working_patch_string", 4,
       morvish::ST_USER_CONTENT, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.message) + "." + r.field);
    const pb::FieldDescriptor* f = Field(r.message, r.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->number(), r.number);
    EXPECT_EQ(f->options().GetExtension(morvish::semantic_type), r.semantic);
    EXPECT_EQ(f->options().deprecated(), r.deprecated);
    EXPECT_EQ(f->has_optional_keyword(), r.explicit_presence);
  }
}

TEST(Engine1SchemaTest, MapFieldsCarrySeparateKeyAndValueClasses) {
  struct Row {
    const char* message;
    const char* field;
    morvish::SemanticType key;
    morvish::SemanticType value;  // ST_NOT_SPECIFIED: no value class
  };
  const Row rows[] = {
      {"SidecarConfig", "env", morvish::ST_VELMAR_OPERATIONAL_DATA, morvish::ST_USER_CONTENT},
      {"ToolDescriptionOverrideMap", "tool_overrides", morvish::ST_USER_CONTENT,
       morvish::ST_NOT_SPECIFIED},
      {"Experiments", "values", morvish::ST_VELMAR_OPERATIONAL_DATA, morvish::ST_NOT_SPECIFIED},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.message) + "." + r.field);
    const pb::FieldDescriptor* f = Field(r.message, r.field);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->is_map());
    EXPECT_FALSE(f->options().HasExtension(morvish::semantic_type));
    const morvish::FieldDetails& fd = f->options().GetExtension(morvish::field_details);
    ASSERT_EQ(fd.key_annotations().semantic_type_size(), 1);
    EXPECT_EQ(fd.key_annotations().semantic_type(0), r.key);
    if (r.value == morvish::ST_NOT_SPECIFIED) {
      EXPECT_FALSE(fd.has_value_annotations());
    } else {
      ASSERT_EQ(fd.value_annotations().semantic_type_size(), 1);
      EXPECT_EQ(fd.value_annotations().semantic_type(0), r.value);
    }
  }
}

TEST(Engine1SchemaTest, OneofLayouts) {
  struct Row {
    const char* message;
    const char* oneof;
    std::vector<std::string> members;  // in declaration order
  };
  const Row rows[] = {
      {"SidecarArgumentDefinition", "type", {"string_arg", "workspace_arg"}},
      {"SidecarConfig", "mode", {"command", "builtin"}},
      {"ExperimentValue", "value", {"bool_value", "string_value", "number_value"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.message) + "." + r.oneof);
    const pb::Descriptor* d =
        pb::DescriptorPool::generated_pool()->FindMessageTypeByName(
            std::string("brm.noctra_pb.") + r.message);
    ASSERT_NE(d, nullptr);
    const pb::OneofDescriptor* o = d->FindOneofByName(r.oneof);
    ASSERT_NE(o, nullptr);
    std::vector<std::string> got;
    for (int i = 0; i < o->field_count(); ++i) got.push_back(o->field(i)->name());
    EXPECT_EQ(got, r.members);
  }

  // Setting one member clears the other: a sidecar runs a command or a built-in, never both.
  np::SidecarConfig sidecar;
  sidecar.set_command("./serve");
  sidecar.set_builtin("viewer");
  EXPECT_EQ(sidecar.mode_case(), np::SidecarConfig::kBuiltin);
  EXPECT_TRUE(sidecar.command().empty());
}

TEST(Engine1SchemaTest, EnumNumbersReservationsAndNames) {
  // Declaration order is not numeric order; numbers are the contract.
  EXPECT_EQ(np::NOCTRA_STEP_TYPE_USER_INPUT, 14);
  EXPECT_EQ(np::NOCTRA_STEP_TYPE_PLANNER_RESPONSE, 15);
  EXPECT_EQ(np::NOCTRA_STEP_STATUS_INTERRUPTED, 12);
  // Deprecated values keep their numbers: stored trajectories still carry them.
  const pb::EnumValueDescriptor* subagent =
      np::NoctraTrajectorySource_descriptor()->FindValueByName(
          "NOCTRA_TRAJECTORY_SOURCE_SUBAGENT");
  ASSERT_NE(subagent, nullptr);
  EXPECT_EQ(subagent->number(), 16);
  EXPECT_TRUE(subagent->options().deprecated());
  // The error codes of app-backend set-up carry no prefix of their enum.
  EXPECT_EQ(np::SetUpFlintbayErrorCode_Name(np::ERROR_CODE_UNAUTHENTICATED),
            "ERROR_CODE_UNAUTHENTICATED");
  EXPECT_EQ(np::ERROR_CODE_UNAUTHENTICATED, 16);

  const pb::EnumDescriptor* step_type = np::NoctraStepType_descriptor();
  EXPECT_TRUE(step_type->IsReservedNumber(11));
  EXPECT_TRUE(step_type->IsReservedNumber(115));
  EXPECT_EQ(step_type->FindValueByNumber(11), nullptr);
  const pb::EnumValueDescriptor* plan_input = step_type->FindValueByName(
      "NOCTRA_STEP_TYPE_PLAN_INPUT");
  ASSERT_NE(plan_input, nullptr);
  EXPECT_EQ(plan_input->number(), 3);
  EXPECT_TRUE(plan_input->options().deprecated());

  const pb::EnumDescriptor* status = np::NoctraStepStatus_descriptor();
  EXPECT_TRUE(status->IsReservedNumber(10));
  EXPECT_TRUE(status->IsReservedName("NOCTRA_STEP_STATUS_HALTED"));

  EXPECT_TRUE(np::NoctraStepMetadata::descriptor()->IsReservedNumber(2));
  const pb::Descriptor* generator = np::NoctraStepGeneratorMetadata::descriptor();
  EXPECT_TRUE(generator->IsReservedNumber(6));
  EXPECT_TRUE(generator->IsReservedName("parallel_rollout_generator_metadata"));

  // Nested types keep their full names: merge rules and Any type URLs compare them.
  EXPECT_NE(pb::DescriptorPool::generated_pool()->FindMessageTypeByName(
                "brm.noctra_pb.RunCommandToolConfig.SandboxProxy.Http"),
            nullptr);
  EXPECT_NE(pb::DescriptorPool::generated_pool()->FindEnumTypeByName(
                "brm.noctra_pb.PolicyGuardianConfig.FailMode"),
            nullptr);
}

// A step kind or status from a newer writer must survive this program unchanged: the number
// stays in the message, is written back, and prints as the number.
TEST(Engine1SchemaTest, UndefinedEnumNumberSurvivesEveryEncoding) {
  np::StatusTransition in;
  in.set_updated_status(static_cast<np::NoctraStepStatus>(57));
  in.mutable_timestamp()->set_seconds(1700000000);

  np::StatusTransition wire;
  ASSERT_TRUE(wire.ParseFromString(in.SerializeAsString()));
  EXPECT_EQ(static_cast<int>(wire.updated_status()), 57);
  EXPECT_EQ(wire.SerializeAsString(), in.SerializeAsString());

  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(in, &json).ok());
  EXPECT_NE(json.find("\"updatedStatus\":57"), std::string::npos) << json;
  np::StatusTransition from_json;
  ASSERT_TRUE(pb::util::JsonStringToMessage(json, &from_json).ok());
  EXPECT_EQ(static_cast<int>(from_json.updated_status()), 57);

  std::string text;
  ASSERT_TRUE(pb::TextFormat::PrintToString(in, &text));
  EXPECT_NE(text.find("updated_status: 57"), std::string::npos) << text;
  np::StatusTransition from_text;
  ASSERT_TRUE(pb::TextFormat::ParseFromString(text, &from_text));
  EXPECT_EQ(static_cast<int>(from_text.updated_status()), 57);
}

// Merged run configurations only override what a layer sets, so an optional switch set to
// false must stay distinguishable from an unset one through every encoding.
TEST(Engine1SchemaTest, ExplicitFalseSurvivesAndOverridesInMerge) {
  np::RunCommandToolConfig layer;
  layer.set_enable_terminal_sandbox(false);
  layer.set_shell_name("bash");

  np::RunCommandToolConfig wire;
  ASSERT_TRUE(wire.ParseFromString(layer.SerializeAsString()));
  EXPECT_TRUE(wire.has_enable_terminal_sandbox());

  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(layer, &json).ok());
  EXPECT_NE(json.find("\"enableTerminalSandbox\":false"), std::string::npos) << json;
  np::RunCommandToolConfig from_json;
  ASSERT_TRUE(pb::util::JsonStringToMessage(json, &from_json).ok());
  EXPECT_TRUE(from_json.has_enable_terminal_sandbox());

  np::RunCommandToolConfig base;
  base.set_enable_terminal_sandbox(true);
  base.set_enable_pty(true);
  base.MergeFrom(wire);
  EXPECT_FALSE(base.enable_terminal_sandbox());
  EXPECT_TRUE(base.enable_pty());  // not set by the layer: the base value stays
  EXPECT_EQ(base.shell_name(), "bash");
}

}  // namespace
}  // namespace hov::schema
