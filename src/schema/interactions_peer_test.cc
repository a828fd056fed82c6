// The interactions schemas (content, steps, events, the local harness, ...) and the peer
// protocol schemas as compiled into the program: the shapes each file promises, the JSON names
// that differ from the default, the JSON annotation options read back through reflection, and
// the wire rules (presence, open enums, UTF-8) that the lowering from editions had to keep.

#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include "gtest/gtest.h"
#include "learning/darev/api/interactions/proto/content.pb.h"
#include "learning/darev/api/interactions/proto/events.pb.h"
#include "learning/darev/api/interactions/proto/hooks.pb.h"
#include "learning/darev/api/interactions/proto/interaction.pb.h"
#include "learning/darev/api/interactions/proto/steps.pb.h"
#include "learning/darev/api/parsing/darev_json_annotations.pb.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;

constexpr int kAny = -1;  // a count the schema does not promise

struct Shape {
  int top_messages = kAny;
  int messages = kAny;  // every message type, nested ones and map entries included
  int map_entries = kAny;
  int top_enums = kAny;
  int enums = kAny;  // top-level and nested
  int extensions = kAny;
  int semantic = kAny;  // fields carrying (morvish.semantic_type)
  int methods = kAny;   // of all services of the file
};

void Walk(const pb::Descriptor* d, Shape& s) {
  ++s.messages;
  if (d->options().map_entry()) ++s.map_entries;
  s.enums += d->enum_type_count();
  for (int i = 0; i < d->field_count(); ++i) {
    if (d->field(i)->options().HasExtension(morvish::semantic_type)) ++s.semantic;
  }
  for (int i = 0; i < d->nested_type_count(); ++i) Walk(d->nested_type(i), s);
}

Shape Measure(const pb::FileDescriptor* f) {
  Shape s{f->message_type_count(), 0, 0, f->enum_type_count(), f->enum_type_count(),
          f->extension_count(), 0, 0};
  for (int i = 0; i < f->message_type_count(); ++i) Walk(f->message_type(i), s);
  for (int i = 0; i < f->service_count(); ++i) s.methods += f->service(i)->method_count();
  return s;
}

TEST(InteractionsPeerSchemaTest, ShapesOfEachFile) {
  const std::string i = "learning/darev/api/interactions/proto/";
  struct Row {
    std::string file;
    Shape want;
  };
  // {top messages, messages, map entries, top enums, enums, extensions, semantic, methods}
  const Row rows[] = {
      {"learning/darev/api/parsing/darev_json_annotations.proto",
       {1, 1, 0, 1, 1, 16, 0, 0}},
      {i + "content.proto", {kAny, 53, 0, kAny, 9, 0, 0, 0}},
      {i + "hooks.proto", {14, 14, 0, 0, 3, 0, 0, 0}},
      {i + "state_update.proto", {1, 1, 0, 1, 2, 0, 0, 0}},
      {i + "quota.proto", {kAny, 13, 0, kAny, 6, 0, 28, 0}},
      {i + "tools.proto", {14, kAny, 3, 1, 6, 0, 0, 0}},
      {i + "response_format.proto", {6, 6, 0, 0, 10, 0, 0, 0}},
      {i + "thinking.proto", {0, 0, 0, 2, 2, 0, 0, 0}},
      {i + "sse_events.proto", {kAny, 47, 0, kAny, 2, 0, 0, 0}},
      {i + "interaction_service.proto", {0, 0, 0, 0, 0, 0, 0, 3}},
      {"learning/darev/skills/proto/skill.proto", {2, 5, 2, 0, 0, 0, 0, 0}},
      {"learning/darev/api/localharness/localharness.proto", {110, 131, kAny, 7, 23, 0, 0, 0}},
      {"actuator_pb/actuator.proto", {17, 17, 0, 3, 3, 0, 0, 4}},
      {"unified_state_sync_pb/unified_state_sync.proto", {kAny, kAny, kAny, 0, 0, 0, 0, 0}},
      {"host_bridge_pb/host_bridge.proto", {8, 8, 0, 0, 0, 0, 0, 3}},
      {"remote_agent_proxy_pb/remote_agent_proxy.proto", {11, 16, 1, 3, 5, 0, kAny, 0}},
      {"remote_agent_proxy_pb/voice.proto", {5, 17, 1, 0, 3, 0, kAny, 0}},
      {"extension_server_pb/extension_server.proto", {108, 113, 1, 3, 5, 0, kAny, 53}},
      {"remoting_pb/remoting.proto", {16, 17, 1, 0, 0, 0, 0, 7}},
      {"dev_pb/dev.proto", {2, 2, 0, 0, 0, 0, 0, 1}},
      {"product_api_pb/v1/conversation_service.proto", {kAny, kAny, 0, 0, 0, 0, 0, 5}},
  };
  auto expect = [](int want, int got, const char* what) {
    if (want != kAny) EXPECT_EQ(got, want) << what;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const pb::FileDescriptor* f = pb::DescriptorPool::generated_pool()->FindFileByName(row.file);
    ASSERT_NE(f, nullptr) << "not registered";
    const Shape got = Measure(f);
    expect(row.want.top_messages, got.top_messages, "top-level messages");
    expect(row.want.messages, got.messages, "message types");
    expect(row.want.map_entries, got.map_entries, "map entries");
    expect(row.want.top_enums, got.top_enums, "top-level enums");
    expect(row.want.enums, got.enums, "enums");
    expect(row.want.extensions, got.extensions, "extensions");
    expect(row.want.semantic, got.semantic, "fields with semantic_type");
    expect(row.want.methods, got.methods, "methods");
  }
}

// The local harness keeps one oneof in each of 17 messages; a lowering that turned explicit
// presence into synthetic oneofs would be caught here too (they are not counted).
TEST(InteractionsPeerSchemaTest, LocalHarnessOneofs) {
  const pb::FileDescriptor* f = pb::DescriptorPool::generated_pool()->FindFileByName(
      "learning/darev/api/localharness/localharness.proto");
  ASSERT_NE(f, nullptr);
  int with_oneof = 0;
  auto walk = [&](auto&& self, const pb::Descriptor* d) -> void {
    if (d->real_oneof_decl_count() > 0) ++with_oneof;
    for (int i = 0; i < d->nested_type_count(); ++i) self(self, d->nested_type(i));
  };
  for (int i = 0; i < f->message_type_count(); ++i) walk(walk, f->message_type(i));
  EXPECT_EQ(with_oneof, 17);
}

// The JSON form uses the names the schema gives, not only the lower camel defaults: "input" for
// the event's steps, "legacy_mime_type_enum" for media MIME enums, "id" for a reconnect.
TEST(InteractionsPeerSchemaTest, JsonRoundTripKeepsSchemaNames) {
  darev::ClientEventBatch batch;
  darev::CreateInteractionEvent* create = batch.mutable_create_interaction();
  create->mutable_model_interaction()->set_model("m1");
  darev::Step* step = create->add_inputs();
  step->set_description("");
  darev::UserInputStep* input = step->mutable_user_input();
  darev::Content* image = input->mutable_content_list()->add_contents();
  image->mutable_image()->set_mime_type(darev::ImageContent::TYPE_PNG);
  image->mutable_image()->set_uri("file:///a.png");
  create->add_inputs()->mutable_image()->set_mime_type(darev::ImageContent::TYPE_GIF);
  darev::ClientEvent* event = batch.add_events();
  event->set_seq_num(4);
  event->mutable_payload()->mutable_input()->add_content()->mutable_text()->set_text("hi");

  std::string json;
  ASSERT_TRUE(pb::util::MessageToJsonString(batch, &json).ok());
  for (const char* key : {"\"input\":", "\"userInput\":", "\"contentList\":",
                          "\"legacy_mime_type_enum\":\"TYPE_PNG\"", "\"description\":\"\"",
                          "\"legacy_mime_type_enum\":\"TYPE_GIF\"", "\"seqNum\":\"4\""}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
  }
  EXPECT_EQ(json.find("\"inputs\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"mimeType\""), std::string::npos) << json;

  darev::ClientEventBatch back;
  ASSERT_TRUE(pb::util::JsonStringToMessage(json, &back).ok());
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(batch, back)) << back.DebugString();
  EXPECT_TRUE(back.create_interaction().inputs(0).has_description());

  darev::ReconnectInteractionEvent reconnect;
  ASSERT_TRUE(pb::util::JsonStringToMessage(R"({"id":"i-1","nextOutputSeqNum":"6"})",
                                            &reconnect)
                  .ok());
  EXPECT_EQ(reconnect.interaction_id(), "i-1");
  EXPECT_EQ(reconnect.next_output_seq_num(), 6);
}

// Presence, open enums and UTF-8 checks are what the lowering from editions had to keep: the
// explicit-presence files serialize a zero that was set, the implicit-presence ones do not, and
// undeclared enum numbers survive a round trip.
TEST(InteractionsPeerSchemaTest, WireRulesSurviveTheLowering) {
  darev::FileCitation citation;
  citation.set_page_number(0);
  EXPECT_TRUE(citation.has_page_number());
  EXPECT_EQ(citation.SerializeAsString(), std::string("\x28\x00", 2));

  darev::StopArgs stop;
  stop.set_continuation_count(0);
  stop.set_response_text("");
  EXPECT_TRUE(stop.SerializeAsString().empty());
  darev::StateUpdate state;
  EXPECT_TRUE(state.SerializeAsString().empty());

  darev::Interaction interaction;
  interaction.set_status(static_cast<darev::Interaction::Status>(7));
  interaction.mutable_usage()->set_total_input_tokens(0);
  darev::Interaction parsed;
  ASSERT_TRUE(parsed.ParseFromString(interaction.SerializeAsString()));
  EXPECT_EQ(parsed.status(), 7);
  EXPECT_TRUE(parsed.usage().has_total_input_tokens());
  EXPECT_FALSE(parsed.usage().has_total_tokens());

  // Field 3 (`text` of a TextContent inside field 10 of a Content) with an invalid UTF-8 byte.
  const std::string bad_text("\x52\x03\x1a\x01\xff", 5);
  darev::Content content;
  EXPECT_FALSE(content.ParseFromString(bad_text));
}

// The JSON annotation options travel on the descriptors and read back as typed options.
TEST(InteractionsPeerSchemaTest, AnnotationOptionsOnDescriptors) {
  using namespace trelis::parsing;
  const pb::Descriptor* value = darev::Value::descriptor();
  EXPECT_EQ(value->options().GetExtension(message_json_type), JSON_TYPE_VALUE);
  EXPECT_EQ(value->FindFieldByName("function_value")->options().GetExtension(
                json_discriminator_value),
            "function");
  EXPECT_EQ(darev::StepList::descriptor()->options().GetExtension(message_json_type),
            JSON_TYPE_ARRAY);

  const pb::Descriptor* interaction = darev::Interaction::descriptor();
  const StaticJsonField& fixed = interaction->options().GetExtension(add_static_field);
  EXPECT_EQ(fixed.key(), "object");
  EXPECT_EQ(fixed.value(), "interaction");
  const pb::OneofDescriptor* formats = interaction->FindOneofByName("response_format_config");
  ASSERT_NE(formats, nullptr);
  EXPECT_TRUE(formats->options().GetExtension(is_union));
  EXPECT_EQ(formats->options().GetExtension(union_name), "response_format");

  const pb::FieldDescriptor* inputs =
      darev::CreateInteractionEvent::descriptor()->FindFieldByName("inputs");
  ASSERT_EQ(inputs->options().ExtensionSize(add_union_value), 3);
  EXPECT_EQ(inputs->options().GetExtension(add_union_value, 2),
            "inputs.user_input.content_list.contents[0]");

  const pb::EnumValueDescriptor* png =
      darev::ImageContent::MimeType_descriptor()->FindValueByNumber(1);
  EXPECT_EQ(png->options().GetExtension(enum_value_name), "image/png");
  EXPECT_TRUE(darev::FunctionResultContent::descriptor()
                  ->FindOneofByName("result")
                  ->options()
                  .GetExtension(is_required));
}

}  // namespace
}  // namespace hov::schema
