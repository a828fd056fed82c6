// Checks over the backend service schemas (private API, business API, agent and task API,
// remote-instance hub, snapshot attribution) and the chat, hook, index and context schemas:
// the counts the schemas promise, presence and oneof rules, open enums, JSON names and the
// annotations read at run time through reflection.

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include "hooks_pb/hooks.pb.h"
#include "mercostrel_pb/v1beta/prediction_service.pb.h"
#include "mercostrel_pb/v1main/prediction_service.pb.h"
#include "noctra_pb/options.pb.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"
#include "v1internal_pb/prediction_service.pb.h"
#include "v1internal_pb/usage_metrics.pb.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;
namespace v1i = velmar::internal::skyloom::v1internal;

const pb::DescriptorPool* Pool() { return pb::DescriptorPool::generated_pool(); }

// A file whose imports belong to schemas still being written may not be linked yet; its
// checks are skipped until it is.
const pb::FileDescriptor* FileOrNull(const std::string& name) {
  return Pool()->FindFileByName(name);
}

// Every message and enum of a file, nested ones and map entries included.
struct TypeCounts {
  int messages = 0;
  int map_entries = 0;
  int enums = 0;
};

void CountMessage(const pb::Descriptor* d, TypeCounts& c) {
  ++c.messages;
  if (d->options().map_entry()) ++c.map_entries;
  c.enums += d->enum_type_count();
  for (int i = 0; i < d->nested_type_count(); ++i) CountMessage(d->nested_type(i), c);
}

TypeCounts CountFile(const pb::FileDescriptor* f) {
  TypeCounts c;
  c.enums = f->enum_type_count();
  for (int i = 0; i < f->message_type_count(); ++i) CountMessage(f->message_type(i), c);
  return c;
}

TEST(BackendSchemaTest, TaskFileRegistersTwelveEnumsAndFortyTwoMessages) {
  const pb::FileDescriptor* f = FileOrNull("quorelapi_v1beta1_pb/task.proto");
  ASSERT_NE(f, nullptr) << "task schema is not linked";
  TypeCounts c = CountFile(f);
  EXPECT_EQ(c.enums, 12);
  EXPECT_EQ(c.messages, 42);  // map entries included
}

TEST(BackendSchemaTest, ServicesDeclareTheirMethods) {
  struct Case {
    const char* file;
    const char* service;
    int methods;
  };
  const Case cases[] = {
      {"v1internal_pb/prediction_service.proto",
       "velmar.internal.skyloom.v1internal.PredictionService", 6},
      {"v1internal_pb/skyloom.proto", "velmar.internal.skyloom.v1internal.SkyLoom", 23},
      {"v1internal_pb/vostra_service.proto",
       "velmar.internal.skyloom.v1internal.VostraService", 21},
      {"mercostrel_pb/v1main/prediction_service.proto",
       "velmar.cloud.mercostrel.v1main.PredictionService", 3},
      {"mercostrel_pb/v1beta/prediction_service.proto",
       "velmar.cloud.mercostrel.v1beta.PredictionService", 3},
      {"quorelapi_v1beta1_pb/task_service.proto", "velmar.cloud.quorelapi.v1beta1.TaskService",
       14},
      {"bvkz_api_pb/api.proto", "devtools_vostra_bvkz_api_proto.ApiService", 19},
      {"index_pb/index.proto", "brm.index_pb.IndexManagementService", 19},
      {"index_pb/index.proto", "brm.index_pb.IndexService", 4},
      {"opensearch_clients_pb/opensearch_clients.proto",
       "brm.opensearch_clients_pb.KnowledgeBaseService", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    if (FileOrNull(c.file) == nullptr) continue;
    const pb::ServiceDescriptor* s = Pool()->FindServiceByName(c.service);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->file()->name(), c.file);
    EXPECT_EQ(s->method_count(), c.methods);
  }
  const pb::MethodDescriptor* stream =
      Pool()->FindMethodByName("velmar.internal.skyloom.v1internal.PredictionService."
                               "StreamGenerateContent");
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(stream->client_streaming());
  EXPECT_TRUE(stream->server_streaming());
}

TEST(BackendSchemaTest, BucketHoldsAtMostOneRemainingValue) {
  v1i::RetrieveUserQuotaResponse::BucketInfo bucket;
  EXPECT_EQ(bucket.remaining_case(), bucket.REMAINING_NOT_SET);
  bucket.set_remaining_amount(7);
  bucket.set_remaining_fraction(0.25f);
  EXPECT_EQ(bucket.remaining_case(), bucket.kRemainingFraction);
  EXPECT_FALSE(bucket.has_remaining_amount());

  // A set zero is still a value: it is written and survives the round trip.
  bucket.set_remaining_fraction(0);
  std::string wire = bucket.SerializeAsString();
  v1i::RetrieveUserQuotaResponse::BucketInfo back;
  ASSERT_TRUE(back.ParseFromString(wire));
  EXPECT_TRUE(back.has_remaining_fraction());
}

TEST(BackendSchemaTest, CreditTypesInJson) {
  v1i::GenerateContentRequest req;
  req.set_project("p1");
  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(req, &json).ok());
  EXPECT_EQ(json, R"({"project":"p1"})");  // an empty list is left out

  req.add_enabled_credit_types(v1i::Credits::Z9_AI);
  json.clear();
  ASSERT_TRUE(pb::util::MessageToJsonString(req, &json).ok());
  EXPECT_EQ(json, R"({"project":"p1","enabledCreditTypes":["Z9_AI"]})");
}

TEST(BackendSchemaTest, UnknownEnumNumbersAndMembersSurvive) {
  v1i::GenerateContentRequest req;
  req.add_enabled_credit_types(static_cast<v1i::Credits::CreditType>(57));
  v1i::GenerateContentRequest back;
  ASSERT_TRUE(back.ParseFromString(req.SerializeAsString()));
  ASSERT_EQ(back.enabled_credit_types_size(), 1);
  EXPECT_EQ(back.enabled_credit_types(0), 57);
  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(back, &json).ok());
  EXPECT_EQ(json, R"({"enabledCreditTypes":[57]})");

  // Answers may carry members the schema does not declare; they are dropped.
  v1i::GenerateContentResponse resp;
  pb::util::JsonParseOptions lenient;
  lenient.ignore_unknown_fields = true;
  ASSERT_TRUE(pb::util::JsonStringToMessage(
                  R"({"traceId":"t9","futureMember":{"x":1},"consumedCredits":)"
                  R"([{"creditType":"Z9_AI","creditAmount":"12"}]})",
                  &resp, lenient)
                  .ok());
  EXPECT_EQ(resp.trace_id(), "t9");
  ASSERT_EQ(resp.consumed_credits_size(), 1);
  EXPECT_EQ(resp.consumed_credits(0).credit_amount(), 12);
  EXPECT_FALSE(resp.has_metadata());
}

TEST(BackendSchemaTest, DeclaredJsonNameIsWrittenAndBothNamesRead) {
  v1i::HelmCraftMetric m;
  (*m.mutable_metric_metadata())["k"] = "v";
  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(m, &json).ok());
  EXPECT_EQ(json, R"({"md":{"k":"v"}})");
  for (const char* in : {R"({"md":{"a":"b"}})", R"({"metric_metadata":{"a":"b"}})"}) {
    v1i::HelmCraftMetric back;
    ASSERT_TRUE(pb::util::JsonStringToMessage(in, &back).ok()) << in;
    EXPECT_EQ(back.metric_metadata().at("a"), "b");
  }
}

// The two versions of the business request declare their fields in different orders but
// share numbers and JSON names, so a v1main body is a valid v1beta body.
TEST(BackendSchemaTest, BusinessRequestVersionsShareTheWireAndJson) {
  namespace main = velmar::cloud::mercostrel::v1main;
  namespace beta = velmar::cloud::mercostrel::v1beta;
  EXPECT_EQ(main::GenerateContentRequest::descriptor()->field(0)->name(), "parent");
  EXPECT_EQ(beta::GenerateContentRequest::descriptor()->field(0)->name(), "model");

  main::GenerateContentRequest req;
  req.set_model("m1");
  (*req.mutable_labels())["trajectory_id"] = "t";
  beta::GenerateContentRequest as_beta;
  ASSERT_TRUE(as_beta.ParseFromString(req.SerializeAsString()));
  EXPECT_EQ(as_beta.model(), "m1");
  EXPECT_EQ(as_beta.inference_case(), as_beta.kModel);
  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(req, &json).ok());
  beta::GenerateContentRequest from_json;
  ASSERT_TRUE(pb::util::JsonStringToMessage(json, &from_json).ok());
  EXPECT_EQ(from_json.labels().at("trajectory_id"), "t");
}

TEST(BackendSchemaTest, ReservedNumbersStayReserved) {
  struct Case {
    const char* message;
    int number;
  };
  const Case cases[] = {
      {"velmar.internal.skyloom.v1internal.RetrieveUserQuotaRequest", 2},
      {"velmar.internal.skyloom.v1internal.LoadHelmCraftResponse", 10},
      {"velmar.cloud.quorelapi.v1beta1.Agent", 15},
      {"devtools_vostra_bvkz_api_proto.RegisterWebPushRequest", 3},
      {"brm.chat_pb.ChatMessagePrompt", 23},
  };
  for (const Case& c : cases) {
    const pb::Descriptor* d = Pool()->FindMessageTypeByName(c.message);
    SCOPED_TRACE(c.message);
    ASSERT_NE(d, nullptr) << "schema is not linked";
    EXPECT_TRUE(d->IsReservedNumber(c.number));
    EXPECT_EQ(d->FindFieldByNumber(c.number), nullptr);
  }
}

// The hub's schema gives every singular field explicit presence: a set empty string or zero
// is encoded and reads back as set.
TEST(BackendSchemaTest, HubFieldsHaveExplicitPresence) {
  const pb::Descriptor* d =
      Pool()->FindMessageTypeByName("devtools_vostra_bvkz_api_proto.NotifyUserRequest");
  ASSERT_NE(d, nullptr) << "hub schema is not linked";
  const pb::FieldDescriptor* f = d->FindFieldByName("instance_id");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->has_presence());
  pb::DynamicMessageFactory factory;
  std::unique_ptr<pb::Message> m(factory.GetPrototype(d)->New());
  m->GetReflection()->SetString(m.get(), f, "");
  std::unique_ptr<pb::Message> back(factory.GetPrototype(d)->New());
  ASSERT_TRUE(back->ParseFromString(m->SerializeAsString()));
  EXPECT_TRUE(back->GetReflection()->HasField(*back, f));
}

TEST(BackendSchemaTest, TaskMethodsCarryComplianceChecks) {
  const pb::MethodDescriptor* m =
      Pool()->FindMethodByName("velmar.cloud.quorelapi.v1beta1.TaskService.GetTask");
  ASSERT_NE(m, nullptr) << "task service schema is not linked";
  const pb::FieldDescriptor* ext = Pool()->FindExtensionByName(
      "velmar.cloud.quorelapi.v1beta1.required_compliance_checks");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->number(), 525000163);
  EXPECT_TRUE(ext->is_packed());
  // Read the option back through the options message, as a server would.
  const pb::Message& opts = m->options();
  const pb::Reflection* r = opts.GetReflection();
  std::vector<const pb::FieldDescriptor*> set;
  r->ListFields(opts, &set);
  bool found = false;
  for (const pb::FieldDescriptor* f : set) {
    if (f->number() != 525000163) continue;
    found = true;
    ASSERT_EQ(r->FieldSize(opts, f), 2);
    EXPECT_EQ(r->GetRepeatedEnumValue(opts, f, 0), 1);
    EXPECT_EQ(r->GetRepeatedEnumValue(opts, f, 1), 2);
  }
  EXPECT_TRUE(found);
}

// Data classes and the internal-only mark are read at run time from the descriptors.
TEST(BackendSchemaTest, HookAnnotationsAreOnTheDescriptors) {
  const pb::Descriptor* common = brm::hooks_pb::HookArgsCommon::descriptor();
  EXPECT_TRUE(common->FindFieldByName("execution_id")->options().GetExtension(
      brm::noctra_pb::internal_only));
  EXPECT_FALSE(common->FindFieldByName("conversation_id")
                   ->options()
                   .GetExtension(brm::noctra_pb::internal_only));

  const pb::FieldDescriptor* meta =
      brm::hooks_pb::HookSystemMessage::descriptor()->FindFieldByName("metadata");
  ASSERT_TRUE(meta->is_map());
  const morvish::FieldDetails& details = meta->options().GetExtension(morvish::field_details);
  ASSERT_EQ(details.key_annotations().semantic_type_size(), 1);
  EXPECT_EQ(details.key_annotations().semantic_type(0), morvish::ST_VELMAR_OPERATIONAL_DATA);
  ASSERT_EQ(details.value_annotations().semantic_type_size(), 1);
  EXPECT_EQ(details.value_annotations().semantic_type(0), morvish::ST_USER_CONTENT);

  const pb::Descriptor* chat = Pool()->FindMessageTypeByName("brm.chat_pb.ChatMessagePrompt");
  ASSERT_NE(chat, nullptr) << "chat schema is not linked";
  EXPECT_EQ(chat->FindFieldByName("prompt")->options().GetExtension(morvish::semantic_type),
            morvish::ST_USER_CONTENT);
}

}  // namespace
}  // namespace hov::schema
