// The code-assist API schemas, the backend API schema and the schemas of the state the program
// keeps for itself, as compiled into the program: the shape of each file, the services, the
// annotations the telemetry sanitizer and the request builders read through reflection, and the
// encodings the stores and clients rely on.
//
// Messages are reached through the generated pool and factory rather than the generated
// headers: those headers pull in the whole engine schema and would cost far more to compile
// than the test itself.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include "gmock/gmock.h"
#include "google/api/annotations.pb.h"
#include "google/api/field_behavior.pb.h"
#include "gtest/gtest.h"
#include "net/proto2/contrib/validator/annotations.pb.h"
#include "schema/codec.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const pb::DescriptorPool* Pool() { return pb::DescriptorPool::generated_pool(); }

const pb::Descriptor* Msg(const std::string& name) {
  const pb::Descriptor* d = Pool()->FindMessageTypeByName(name);
  EXPECT_NE(d, nullptr) << name;
  return d;
}

const pb::FieldDescriptor* Field(const std::string& message, const std::string& field) {
  const pb::Descriptor* d = Msg(message);
  if (d == nullptr) return nullptr;
  const pb::FieldDescriptor* f = d->FindFieldByName(field);
  EXPECT_NE(f, nullptr) << message << "." << field;
  return f;
}

std::unique_ptr<pb::Message> New(const std::string& name) {
  const pb::Descriptor* d = Msg(name);
  if (d == nullptr) return nullptr;
  return std::unique_ptr<pb::Message>(
      pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

struct Shape {
  int top_messages = 0;
  int messages = 0;  // nested included, map entries excluded
  int map_entries = 0;
  int enums = 0;     // top-level and nested
  int fields = 0;    // fields of the messages above
  int semantic = 0;  // fields with (morvish.semantic_type)
  int services = 0;
  int methods = 0;   // over all services of the file

  bool operator==(const Shape&) const = default;
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << "{top " << s.top_messages << ", messages " << s.messages << ", maps " << s.map_entries
      << ", enums " << s.enums << ", fields " << s.fields << ", semantic " << s.semantic
      << ", services " << s.services << ", methods " << s.methods << "}";
}

void AddMessage(const pb::Descriptor* d, Shape& s) {
  if (d->options().map_entry()) {
    ++s.map_entries;
    return;
  }
  ++s.messages;
  s.enums += d->enum_type_count();
  for (int i = 0; i < d->field_count(); ++i) {
    ++s.fields;
    if (d->field(i)->options().HasExtension(morvish::semantic_type)) ++s.semantic;
  }
  for (int i = 0; i < d->nested_type_count(); ++i) AddMessage(d->nested_type(i), s);
}

Shape ShapeOf(const pb::FileDescriptor* f) {
  Shape s;
  s.top_messages = f->message_type_count();
  s.enums = f->enum_type_count();
  for (int i = 0; i < f->message_type_count(); ++i) AddMessage(f->message_type(i), s);
  s.services = f->service_count();
  for (int i = 0; i < f->service_count(); ++i) s.methods += f->service(i)->method_count();
  return s;
}

TEST(CodeAssistSchemaTest, ShapeOfEachFile) {
  // Counted from the message, enum and RPC tables of the schemas.
  struct Row {
    const char* file;
    Shape want;
  };
  const Row rows[] = {
      // top, messages, maps, enums, fields, semantic, services, methods
      {"ostrel_pb/remote_agent_proxy.proto", {186, 193, 4, 13, 458, 369, 1, 84}},
      {"ostrel_pb/management_service.proto", {8, 21, 0, 3, 63, 8, 1, 4}},
      {"ostrel_pb/ostrel_content.proto", {7, 8, 0, 3, 20, 6, 0, 0}},
      {"ostrel_pb/quota_status.proto", {1, 3, 0, 0, 12, 7, 0, 0}},
      {"ostrel_pb/prediction_service.proto", {59, 78, 2, 22, 262, 80, 1, 4}},
      {"api_server_pb/api_server.proto", {234, 236, 8, 7, 582, 0, 2, 114}},
      {"project_pb/project.proto", {14, 16, 1, 3, 50, 0, 0, 0}},
      {"project_pb/tamsel_config.proto", {11, 11, 2, 1, 31, 0, 0, 0}},
      {"vcs_pb/vcs.proto", {7, 14, 0, 3, 68, 0, 0, 0}},
      {"pallot_state_pb/pallot_state.proto", {16, 18, 6, 9, 115, 0, 0, 0}},
      {"config_pb/config.proto", {6, 6, 6, 1, 15, 0, 0, 0}},
      {"pallot_summaries_pb/pallot_summaries.proto", {1, 1, 2, 0, 2, 0, 0, 0}},
      {"seat_management_pb/seat_management.proto", {4, 4, 0, 0, 4, 0, 0, 0}},
      {"reactive_component_pb/reactive_component.proto", {10, 10, 2, 1, 49, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const pb::FileDescriptor* f = Pool()->FindFileByName(row.file);
    ASSERT_NE(f, nullptr) << "not registered";
    EXPECT_EQ(ShapeOf(f), row.want);
  }
}

TEST(CodeAssistSchemaTest, StreamingKindsOfMethods) {
  enum Kind { kUnary, kServerStream, kClientStream, kBidi };
  struct Row {
    const char* service;
    const char* method;
    Kind kind;
    const char* input;
    const char* output;
  };
  const Row rows[] = {
      {"velmar.hcx.ostrel.v1main.VostraRemoteAgentProxyService", "StartSorvane", kUnary,
       "velmar.hcx.ostrel.v1main.StartSorvaneRequest",
       "velmar.hcx.ostrel.v1main.StartSorvaneResponse"},
      {"velmar.hcx.ostrel.v1main.VostraRemoteAgentProxyService", "StreamAgentStateUpdates",
       kServerStream, "velmar.hcx.ostrel.v1main.StreamAgentStateUpdatesRequest",
       "velmar.hcx.ostrel.v1main.StreamAgentStateUpdatesResponse"},
      {"velmar.hcx.ostrel.v1main.VostraRemoteAgentProxyService", "StreamTerminalOutput",
       kServerStream, "velmar.hcx.ostrel.v1main.StreamTerminalOutputRequest",
       "velmar.hcx.ostrel.v1main.StreamTerminalOutputResponse"},
      {"velmar.hcx.ostrel.v1main.VostraRemoteAgentProxyService", "StreamVoice", kBidi,
       "velmar.hcx.ostrel.v1main.StreamVoiceRequest",
       "velmar.hcx.ostrel.v1main.StreamVoiceResponse"},
      {"velmar.hcx.ostrel.v1main.VostraRemoteAgentProxyService", "GetOperation", kUnary,
       "google.longrunning.GetOperationRequest", "google.longrunning.Operation"},
      {"velmar.hcx.ostrel.v1main.PredictionService", "StreamGenerateContent", kServerStream,
       "velmar.hcx.ostrel.v1main.GenerateContentRequest",
       "velmar.hcx.ostrel.v1main.GenerateContentResponse"},
      {"velmar.hcx.ostrel.v1main.PredictionService", "BidiGenerateContent", kBidi,
       "velmar.hcx.ostrel.v1main.BidiGenerateContentClientMessage",
       "velmar.hcx.ostrel.v1main.BidiGenerateContentServerMessage"},
      {"velmar.hcx.ostrel.v1main.PredictionService", "FetchQuotaStatus", kUnary,
       "velmar.hcx.ostrel.v1main.FetchQuotaStatusRequest",
       "velmar.hcx.ostrel.v1main.FetchQuotaStatusResponse"},
      {"brm.api_server_pb.ApiServerService", "GetChatMessage", kServerStream,
       "brm.api_server_pb.GetChatMessageRequest", "brm.api_server_pb.GetChatMessageResponse"},
      {"brm.api_server_pb.EvalApiServerService", "GetChatMessage", kServerStream,
       "brm.api_server_pb.GetChatMessageRequest", "brm.api_server_pb.GetChatMessageResponse"},
      {"brm.api_server_pb.ApiServerService", "RecordProfilingData", kClientStream,
       "brm.api_server_pb.RecordProfilingDataRequest",
       "brm.api_server_pb.RecordProfilingDataResponse"},
      {"brm.api_server_pb.ApiServerService", "RecordCompletions", kUnary,
       "brm.analytics_pb.RecordCompletionsRequest", "brm.analytics_pb.RecordCompletionsResponse"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.service) + "/" + row.method);
    const pb::ServiceDescriptor* s = Pool()->FindServiceByName(row.service);
    ASSERT_NE(s, nullptr);
    const pb::MethodDescriptor* m = s->FindMethodByName(row.method);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->client_streaming(), row.kind == kClientStream || row.kind == kBidi);
    EXPECT_EQ(m->server_streaming(), row.kind == kServerStream || row.kind == kBidi);
    EXPECT_EQ(m->input_type()->full_name(), row.input);
    EXPECT_EQ(m->output_type()->full_name(), row.output);
  }
}

TEST(CodeAssistSchemaTest, HttpBindingsOfMethods) {
  // The REST client builds its URLs and bodies from these rules.
  struct Row {
    const char* method;
    const char* verb;
    const char* path;
    const char* body;
    int additional;
  };
  const Row rows[] = {
      {"velmar.hcx.ostrel.v1main.VostraRemoteAgentProxyService.StartSorvane", "post",
       "/{$api_version}/remote:startSorvane", "*", 0},
      {"velmar.hcx.ostrel.v1main.VostraRemoteAgentProxyService.GetConversation", "get",
       "/{$api_version}/remote:getConversation", "", 0},
      {"velmar.hcx.ostrel.v1main.VostraRemoteAgentProxyService.GetOperation", "get",
       "/{$api_version}/{name=operations/agents/*/*}", "", 0},
      {"velmar.hcx.ostrel.v1main.PredictionService.StreamGenerateContent", "post",
       "/{$api_version}:streamGenerateContent", "*", 2},
      {"velmar.hcx.ostrel.v1main.PredictionService.FetchQuotaStatus", "get",
       "/{$api_version}:fetchQuotaStatus", "", 0},
      {"velmar.hcx.ostrel.v1main.VostraRemoteAgentProxyService.StreamVoice", "", "", "", 0},
      {"velmar.hcx.ostrel.v1main.PredictionService.BidiGenerateContent", "", "", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    const pb::MethodDescriptor* m = Pool()->FindMethodByName(row.method);
    ASSERT_NE(m, nullptr);
    const google::api::HttpRule& rule = m->options().GetExtension(google::api::http);
    const std::string verb = rule.has_get() ? "get" : rule.has_post() ? "post" : "";
    EXPECT_EQ(verb, row.verb);
    EXPECT_EQ(rule.has_get() ? rule.get() : rule.post(), row.path);
    EXPECT_EQ(rule.body(), row.body);
    EXPECT_EQ(rule.additional_bindings_size(), row.additional);
  }
  const google::api::HttpRule& generate =
      Pool()
          ->FindMethodByName("velmar.hcx.ostrel.v1main.PredictionService.GenerateContent")
          ->options()
          .GetExtension(google::api::http);
  ASSERT_EQ(generate.additional_bindings_size(), 2);
  EXPECT_EQ(generate.additional_bindings(1).post(),
            "/{$api_version}/{ostrel.experience=experiences/*}:generateContent");
}

TEST(CodeAssistSchemaTest, FieldAnnotationsReadThroughReflection) {
  // The sanitizer blanks ST_USER_CONTENT fields; a field that lost its class leaks content.
  struct SemanticRow {
    const char* message;
    const char* field;
    morvish::SemanticType want;
  };
  const SemanticRow semantic[] = {
      {"velmar.hcx.ostrel.v1main.StartSorvaneRequest", "initial_prompt",
       morvish::ST_USER_CONTENT},
      {"velmar.hcx.ostrel.v1main.StartSorvaneRequest", "project_id",
       morvish::ST_CLOUD_PROJECT_ID},
      {"velmar.hcx.ostrel.v1main.GetConversationResponse", "update", morvish::ST_USER_CONTENT},
      {"velmar.hcx.ostrel.v1main.ListConversationsResponse", "execution_identities",
       morvish::ST_IDENTIFYING_ID},
      {"velmar.hcx.ostrel.v1main.GenerateContentRequest", "labels", morvish::ST_USER_CONTENT},
      {"velmar.hcx.ostrel.v1main.Part", "text", morvish::ST_USER_CONTENT},
  };
  for (const SemanticRow& row : semantic) {
    SCOPED_TRACE(std::string(row.message) + "." + row.field);
    const pb::FieldDescriptor* f = Field(row.message, row.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->options().GetExtension(morvish::semantic_type), row.want);
  }

  // A field carrying both a data class and a separate data-details class keeps both.
  const pb::FieldDescriptor* authorize =
      Field("velmar.hcx.ostrel.v1main.StartLocalPluginSignInResponse", "authorize_uri");
  ASSERT_NE(authorize, nullptr);
  EXPECT_EQ(authorize->options().GetExtension(morvish::semantic_type),
            morvish::ST_NETWORK_ENDPOINT);
  EXPECT_THAT(authorize->options().GetExtension(morvish::field_details).semantic_type(),
              ElementsAre(morvish::ST_SESSION_ID));

  const pb::FieldDescriptor* experience = Field("velmar.hcx.ostrel.v1main.OstrelConfig",
                                                "experience");
  ASSERT_NE(experience, nullptr);
  ASSERT_EQ(experience->options().ExtensionSize(google::api::field_behavior), 1);
  EXPECT_EQ(experience->options().GetExtension(google::api::field_behavior, 0),
            google::api::REQUIRED);
  EXPECT_THAT(experience->options().GetExtension(validator::rule).predicate(),
              ElementsAre(HasSubstr("Experience must not be empty.")));

  // The tool's validation group: declared on the message, named by both members.
  const pb::Descriptor* tool = Msg("velmar.hcx.ostrel.v1main.Tool");
  ASSERT_NE(tool, nullptr);
  const validator::Definitions& defs = tool->options().GetExtension(validator::defs);
  ASSERT_EQ(defs.one_of_group_size(), 1);
  EXPECT_EQ(defs.one_of_group(0).name(), "tool_type");
  EXPECT_EQ(defs.one_of_group(0).is_required(), "true");
  for (const char* member : {"function_declarations", "velmar_search"}) {
    EXPECT_EQ(tool->FindFieldByName(member)->options().GetExtension(validator::rule).one_of(),
              "tool_type")
        << member;
  }
  EXPECT_EQ(Field("velmar.hcx.ostrel.v1main.Tool.VelmarSearch", "time_range_filter")
                ->options()
                .GetExtension(validator::rule)
                .predicate_size(),
            3);

  EXPECT_TRUE(Field("velmar.hcx.ostrel.v1main.StartSorvaneRequest", "force_third_party_routing")
                  ->options()
                  .deprecated());
  EXPECT_TRUE(Msg("pallot_state_pb.State")->options().deprecated());
}

TEST(CodeAssistSchemaTest, PresenceOneofsAndReservedNames) {
  // Explicit presence: an unset temperature leaves the choice to the service, 0 is a value.
  struct PresenceRow {
    const char* message;
    const char* field;
    bool presence;
  };
  const PresenceRow presence[] = {
      {"velmar.hcx.ostrel.v1main.GenerationConfig", "temperature", true},
      {"velmar.hcx.ostrel.v1main.GenerationConfig", "candidate_count", true},
      {"velmar.hcx.ostrel.v1main.GenerateContentRequest", "session_id", false},
      {"pallot_state_pb.PallotAppState", "user_config_migrated", true},
      {"pallot_state_pb.PallotAppState", "sidebar_workspaces_migrated", false},
  };
  for (const PresenceRow& row : presence) {
    const pb::FieldDescriptor* f = Field(row.message, row.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->has_presence(), row.presence) << row.message << "." << row.field;
  }

  const pb::Descriptor* request = Msg("velmar.hcx.ostrel.v1main.GenerateContentRequest");
  ASSERT_NE(request, nullptr);
  const pb::OneofDescriptor* inference = request->FindOneofByName("inference");
  ASSERT_NE(inference, nullptr);
  ASSERT_EQ(inference->field_count(), 2);
  EXPECT_EQ(inference->field(0)->name(), "model");
  EXPECT_EQ(inference->field(1)->name(), "ostrel");
  EXPECT_EQ(inference->field(1)->number(), 1001);

  const pb::Descriptor* create = Msg("velmar.hcx.ostrel.v1main.CreateAgentRequest");
  ASSERT_NE(create, nullptr);
  EXPECT_TRUE(create->IsReservedNumber(1));
  EXPECT_TRUE(create->IsReservedName("display_name"));
  const pb::Descriptor* git_folder = Msg("brm.project_pb.GitFolder");
  ASSERT_NE(git_folder, nullptr);
  for (int n = 4; n <= 7; ++n) EXPECT_TRUE(git_folder->IsReservedNumber(n)) << n;
  EXPECT_FALSE(git_folder->IsReservedNumber(8));

  // The two modality enums differ on purpose: AUDIO is 3 in one and 4 in the other.
  EXPECT_EQ(Pool()->FindEnumValueByName("velmar.hcx.ostrel.v1main.GenerationConfig.AUDIO")
                ->number(),
            3);
  EXPECT_EQ(Pool()->FindEnumValueByName("velmar.hcx.ostrel.v1main.AUDIO")->number(), 4);
}

TEST(CodeAssistSchemaTest, JsonOfRemoteAgentAndPredictionMessages) {
  // The stream's sequence number is int64, so JSON carries it as a decimal string; a
  // resume token left empty is not written at all.
  std::unique_ptr<pb::Message> frame =
      New("velmar.hcx.ostrel.v1main.StreamAgentStateUpdatesResponse");
  ASSERT_NE(frame, nullptr);
  frame->GetReflection()->SetInt64(
      frame.get(), frame->GetDescriptor()->FindFieldByName("pending_agent_messages_sequence_number"),
      9007199254740993);
  Result<std::string> json = WriteJsonCompact(*frame);
  ASSERT_TRUE(json.ok()) << json.error().Message();
  EXPECT_EQ(*json, R"({"pendingAgentMessagesSequenceNumber":"9007199254740993"})");

  // A present zero is sent, an unset field is not; a HarmCategory number the enum does not
  // name (1 to 6 are unused) survives a round trip.
  std::unique_ptr<pb::Message> request = New("velmar.hcx.ostrel.v1main.GenerateContentRequest");
  ASSERT_NE(request, nullptr);
  Error err = ReadJson(R"({"generationConfig":{"temperature":0,"topK":40},)"
                       R"("safetySettings":[{"category":3}],)"
                       R"("ostrel":{"experience":"chat-pellix-3.1-pro-low"}})",
                       request.get(), JsonReadMode::kStrict);
  ASSERT_FALSE(err) << err.Message();
  json = WriteJsonCompact(*request);
  ASSERT_TRUE(json.ok()) << json.error().Message();
  EXPECT_THAT(*json, HasSubstr(R"("generationConfig":{"temperature":0,"topK":40})"));
  EXPECT_THAT(*json, HasSubstr(R"("safetySettings":[{"category":3}])"));
  EXPECT_THAT(*json, HasSubstr(R"("ostrel":{"experience":"chat-pellix-3.1-pro-low"})"));
}

TEST(CodeAssistSchemaTest, AppStateTextRoundTripAndUndefinedEnumName) {
  const std::string text = R"(post_onboarding {
  completed_steps: POST_ONBOARDING_STEP_TYPE_USAGE_MODE
  completed_steps: POST_ONBOARDING_STEP_TYPE_MANAGER_WELCOME
}
sidebar_workspaces {
  key: "file:///home/u/w"
  value { is_collapsed: false is_hidden: true }
}
agent_environment: AGENT_ENVIRONMENT_LOCAL
user_config_migrated: false
migrate_convos_into_projects: MIGRATION_STATUS_COMPLETED
installation_uuid: "0f7c1c9e-5a7e-4c53-9a43-2d1b8f4e8c11"
migrate_retroactive_projects: RETROACTIVE_MIGRATION_STATUS_COMPLETED_UNNECESSARY
opted_out_best_of_n_auto_trigger_at: 1700000000
migrations { key: 3 value: MIGRATION_STATUS_COMPLETED }
migrations { key: 10 value: MIGRATION_STATUS_FAILED }
migration_failure_counts { key: 10 value: 2 }
)";
  std::unique_ptr<pb::Message> state = New("pallot_state_pb.PallotAppState");
  ASSERT_NE(state, nullptr);
  Error err = ReadText(text, state.get());
  ASSERT_FALSE(err) << err.Message();
  const std::string written = WriteText(*state);
  // Explicit presence keeps a stored false; the order of the steps is the client's.
  EXPECT_THAT(written, HasSubstr("user_config_migrated: false"));
  EXPECT_THAT(written, HasSubstr("is_collapsed: false"));

  std::unique_ptr<pb::Message> again = New("pallot_state_pb.PallotAppState");
  err = ReadText(written, again.get());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*state, *again))
      << written << "\nvs\n"
      << WriteText(*again);

  // A stored name this build does not know must fail the read, never turn into the default
  // (a migration would otherwise run again, or an onboarding step be forgotten).
  const char* bad[] = {
      "migrate_convos_into_projects: MIGRATION_STATUS_DONE\n",
      "migrations { key: 3 value: MIGRATION_STATUS_SKIPPED }\n",
      "post_onboarding { completed_steps: POST_ONBOARDING_STEP_TYPE_TOUR }\n",
      "agent_environment: AGENT_ENVIRONMENT_CLOUD\n",
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    std::unique_ptr<pb::Message> broken = New("pallot_state_pb.PallotAppState");
    broken->CopyFrom(*state);
    err = ReadText(std::string(text) + b, broken.get());
    EXPECT_TRUE(err);
    // Nothing of the failed parse is left behind for a caller to write back.
    EXPECT_EQ(broken->ByteSizeLong(), 0u);
  }
}

}  // namespace
}  // namespace hov::schema
