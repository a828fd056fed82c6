#include "utils/telemetryutil/redact/redact.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "chat_pb/chat.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/dynamic_message.h"
#include "google/protobuf/text_format.h"
#include "google/protobuf/util/message_differencer.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::telemetryutil {
namespace {

using google::protobuf::Message;
using google::protobuf::TextFormat;
using google::protobuf::util::MessageDifferencer;

template <class T>
T Parse(const std::string& text) {
  T m;
  EXPECT_TRUE(TextFormat::ParseFromString(text, &m)) << text;
  return m;
}

std::string Text(const Message& m) {
  std::string out;
  TextFormat::Printer p;
  p.SetSingleLineMode(true);
  p.PrintToString(m, &out);
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The common schema's annotations drive the generic rule: user content and identifying types
// go, operational data and experiment ids stay, maps go whole, lists keep their length.
TEST(Redact, CommonSchemaAnnotations) {
  struct Case {
    const char* type;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Metadata",
       R"(api_key: "k" device_fingerprint: "d" enabled_labs_features: "lab1"
          enabled_labs_features: "lab2" user_tags: "a" user_tags: "b" user_tags: "c")",
       R"(user_tags: "" user_tags: "" user_tags: "" enabled_labs_features: "lab1" )"
       R"(enabled_labs_features: "lab2")"},
      {"WordCount", R"(word_count_map { key: "secret" value: 3 })", ""},
      {"ChatToolCall", R"(id: "c1" invalid_json_str: "{" invalid_json_err: "eof")",
       R"(id: "c1")"},
  };
  for (const Case& c : cases) {
    const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
        std::string("brm.trevoxa_common_pb.") + c.type);
    ASSERT_NE(d, nullptr) << c.type;
    std::unique_ptr<Message> m(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
    ASSERT_TRUE(TextFormat::ParseFromString(c.in, m.get())) << c.in;
    Redact(m.get());
    EXPECT_EQ(Text(*m), c.out) << c.type;
  }
  Redact(nullptr);  // absent message: nothing to do
}

// Records of the telemetry extensions, written here as the schema annotates them.
constexpr char kTelemetryFixture[] = R"pb(
  name: "redact_fixture.proto" package: "devtools.vostra.telemetry.extensions"
  syntax: "proto3"
  message_type {
    name: "HookExecution"
    field { name: "hook_name" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_USER_CONTENT } }
    field { name: "hook_source" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_VELMAR_OPERATIONAL_DATA } }
    field { name: "command" number: 3 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_USER_CONTENT } }
  }
  message_type {
    name: "MonitorSignal"
    field { name: "reason" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_USER_CONTENT } }
    field { name: "source" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_VELMAR_OPERATIONAL_DATA } }
    field { name: "experiment" number: 3 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.field_details] { semantic_type: ST_EXPERIMENT_ID } } }
    field { name: "content_experiment" number: 4 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.field_details] { semantic_type: ST_EXPERIMENT_ID
                                                 semantic_type: ST_USER_CONTENT } } }
  }
)pb";

std::unique_ptr<Message> Fixture(const std::string& type, const std::string& text) {
  static auto* pool = [] {
    auto* p = new google::protobuf::DescriptorPool();
    google::protobuf::FileDescriptorProto file;
    if (!TextFormat::ParseFromString(kTelemetryFixture, &file) || !p->BuildFile(file)) {
      ADD_FAILURE() << "fixture schema does not build";
    }
    return p;
  }();
  static auto* factory = new google::protobuf::DynamicMessageFactory(pool);
  std::unique_ptr<Message> m(
      factory
          ->GetPrototype(pool->FindMessageTypeByName("devtools.vostra.telemetry.extensions." +
                                                     type))
          ->New());
  EXPECT_TRUE(TextFormat::ParseFromString(text, m.get())) << text;
  return m;
}

TEST(Redact, MessageSpecificRules) {
  struct Case {
    const char* type;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // A built-in hook keeps its name; any other source gets a placeholder.
      {"HookExecution", R"(hook_name: "fmt" hook_source: "builtin" command: "x")",
       R"(hook_name: "fmt" hook_source: "builtin")"},
      {"HookExecution", R"(hook_name: "mine" hook_source: "user" command: "x")",
       R"(hook_name: "REDACTED" hook_source: "user")"},
      {"HookExecution", R"(hook_name: "mine")", R"(hook_name: "REDACTED")"},
      // Monitor signals show that a text was there; user content plus an exempt type still
      // goes; an exempt type alone stays although the level-2 policy would remove it.
      {"MonitorSignal",
       R"(reason: "why" source: "m" experiment: "e1" content_experiment: "e2")",
       R"(reason: "REDACTED" source: "m" experiment: "e1" content_experiment: "REDACTED")"},
  };
  for (const Case& c : cases) {
    auto m = Fixture(c.type, c.in);
    Redact(m.get());
    EXPECT_EQ(Text(*m), c.out) << c.in;
  }
}

TEST(Redact, BuiltInItemsStayReadable) {
  auto velmar = Parse<brm::noctra_pb::NoctraStepViewFile>(
      R"(content: "code" skill_metadata { name: "s" description: "d" publisher: "velmar"
         version: "1" icon: "i" })");
  const std::string before = velmar.skill_metadata().SerializeAsString();
  Redact(&velmar);
  EXPECT_EQ(velmar.content(), "");
  EXPECT_EQ(velmar.skill_metadata().SerializeAsString(), before);

  auto other = Parse<brm::noctra_pb::NoctraStepViewFile>(
      R"(skill_metadata { name: "s" publisher: "someone" version: "1" })");
  Redact(&other);
  EXPECT_EQ(Text(other), R"(skill_metadata { version: "1" })");

  using Customization = brm::noctra_pb::LoadedCustomizations::LoadedCustomization;
  auto builtin = Parse<Customization>(
      R"(name: "n" version: "v" path: "/p" scope: SCOPE_BUILTIN)");
  Redact(&builtin);
  EXPECT_EQ(Text(builtin), R"(name: "n" scope: SCOPE_BUILTIN version: "v")");
  auto workspace = Parse<Customization>(R"(name: "n" version: "v" scope: SCOPE_WORKSPACE)");
  Redact(&workspace);
  EXPECT_EQ(Text(workspace), "scope: SCOPE_WORKSPACE");
}

std::shared_ptr<const pellix_coder::Trajectory> Trajectory(const std::string& text) {
  return std::make_shared<const pellix_coder::Trajectory>(Parse<pellix_coder::Trajectory>(text));
}

const pellix_coder::Trajectory& AsTrajectory(const std::shared_ptr<const Message>& m) {
  return static_cast<const pellix_coder::Trajectory&>(*m);
}

TEST(RedactOptedOutTrajectory, CopiesOnlyWhenSomethingIsSensitive) {
  EXPECT_EQ(RedactOptedOutTrajectory(nullptr), nullptr);

  auto plain = Trajectory(R"(
      trajectory_id: "t" steps { metadata { sensitivity_level: SENSITIVITY_LEVEL_STANDARD }
                                 view_file { content: "c" } }
      generator_metadata { sensitivity_level: SENSITIVITY_LEVEL_STANDARD
                           chat_model { system_prompt: "sys"
                                        message_prompts { prompt: "hi" } } })");
  EXPECT_EQ(RedactOptedOutTrajectory(plain), plain);

  auto mixed = Trajectory(R"(
      trajectory_id: "t"
      steps { view_file { content: "keep" } }
      steps { metadata { sensitivity_level: SENSITIVITY_LEVEL_REDACTED }
              view_file { content: "drop" } }
      generator_metadata { chat_model { system_prompt: "sys"
                                        message_prompts { prompt: "a" }
                                        message_prompts { prompt: "b" telemetry_redacted: true
                                                          message_id: "m" } } }
      generator_metadata { sensitivity_level: SENSITIVITY_LEVEL_RESTRICTED
                           chat_model { system_prompt: "secret" } })");
  const pellix_coder::Trajectory original = *mixed;
  auto out = RedactOptedOutTrajectory(mixed);
  ASSERT_NE(out, mixed);
  EXPECT_TRUE(MessageDifferencer::Equals(*mixed, original));
  const pellix_coder::Trajectory& t = AsTrajectory(out);
  EXPECT_EQ(t.steps(0).view_file().content(), "keep");
  EXPECT_EQ(t.steps(1).view_file().content(), "");
  EXPECT_EQ(t.steps(1).metadata().sensitivity_level(), SENSITIVITY_LEVEL_REDACTED);
  const auto& chat = t.generator_metadata(0).chat_model();
  EXPECT_EQ(chat.system_prompt(), "sys");  // only the marked prompt goes
  EXPECT_EQ(chat.message_prompts(0).prompt(), "a");
  EXPECT_EQ(chat.message_prompts(1).prompt(), kOptedOutPromptPlaceholder);
  EXPECT_TRUE(chat.message_prompts(1).telemetry_redacted());
  EXPECT_EQ(chat.message_prompts(1).message_id(), "m");
  EXPECT_EQ(t.generator_metadata(1).chat_model().system_prompt(), "");
}

TEST(RedactMarkedMessagePrompts, CopyingAndInPlace) {
  auto md = std::make_shared<const brm::noctra_pb::NoctraStepGeneratorMetadata>(
      Parse<brm::noctra_pb::NoctraStepGeneratorMetadata>(R"(
          sensitivity_level: SENSITIVITY_LEVEL_STANDARD
          chat_model { message_prompts { prompt: "a" } })"));
  EXPECT_EQ(RedactMarkedMessagePrompts(md), md);

  auto marked = std::make_shared<const brm::noctra_pb::NoctraStepGeneratorMetadata>(
      Parse<brm::noctra_pb::NoctraStepGeneratorMetadata>(R"(
          chat_model { message_prompts { prompt: "a" telemetry_redacted: true } })"));
  auto out = std::static_pointer_cast<const brm::noctra_pb::NoctraStepGeneratorMetadata>(
      RedactMarkedMessagePrompts(marked));
  EXPECT_EQ(out->chat_model().message_prompts(0).prompt(), kOptedOutPromptPlaceholder);
  EXPECT_EQ(marked->chat_model().message_prompts(0).prompt(), "a");

  auto in_place = *marked;
  RedactMarkedMessagePrompts(&in_place);
  EXPECT_TRUE(MessageDifferencer::Equals(in_place, *out));
}

}  // namespace
}  // namespace hov::telemetryutil
