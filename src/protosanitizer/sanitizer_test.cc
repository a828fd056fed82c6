#include "protosanitizer/sanitizer.h"

#include <string>

#include "gtest/gtest.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/dynamic_message.h"
#include "google/protobuf/text_format.h"
#include "protosanitizer/annotations.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"

namespace hov::protosanitizer {
namespace {

using google::protobuf::Message;

// A schema written only for these tests, annotated the way the product's schemas are.
constexpr char kFixture[] = R"pb(
  name: "sanitizer_fixture.proto" package: "fixture" syntax: "proto2"
  message_type {
    name: "Leaf"
    field { name: "email" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_EMAIL_ID } }
    field { name: "ip" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_IP_ADDRESS } }
    field { name: "agent" number: 3 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_USER_AGENT } }
    field { name: "plain" number: 4 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_NOT_REQUIRED } }
    field { name: "bare" number: 5 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "quasi_email" number: 6 label: LABEL_OPTIONAL type: TYPE_STRING
            options { [morvish.semantic_type]: ST_EMAIL_ID
                      [morvish.qualifier] { is_quasi_identifier: true } } }
    field { name: "emails" number: 7 label: LABEL_REPEATED type: TYPE_STRING
            options { [morvish.semantic_type]: ST_EMAIL_ID } }
  }
  message_type {
    name: "Place"
    field { name: "label" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
  }
  message_type {
    name: "Required"
    field { name: "id" number: 1 label: LABEL_REQUIRED type: TYPE_STRING
            options { [morvish.semantic_type]: ST_EMAIL_ID } }
    field { name: "inner" number: 2 label: LABEL_REQUIRED type: TYPE_MESSAGE
            type_name: ".fixture.RequiredInner"
            options { [morvish.semantic_type]: ST_EMAIL_ID } }
  }
  message_type {
    name: "RequiredInner"
    field { name: "n" number: 1 label: LABEL_REQUIRED type: TYPE_INT32 default_value: "7" }
    field { name: "s" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
  }
  message_type {
    name: "Root"
    field { name: "leaf" number: 1 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".fixture.Leaf" }
    field { name: "quasi_leaf" number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".fixture.Leaf"
            options { [morvish.qualifier] { is_quasi_identifier: true } } }
    field { name: "leaves" number: 3 label: LABEL_REPEATED type: TYPE_MESSAGE
            type_name: ".fixture.Leaf" }
    field { name: "leaf_map" number: 4 label: LABEL_REPEATED type: TYPE_MESSAGE
            type_name: ".fixture.Root.LeafMapEntry" }
    field { name: "precise" number: 5 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".fixture.Place"
            options { [morvish.location_qualifier] { precise_location: true } } }
    field { name: "other_precise" number: 6 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".fixture.Place"
            options { [morvish.location_qualifier] { precise_location: true
                                                      non_user_location: true } } }
    field { name: "indirect" number: 7 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".fixture.Place"
            options { [morvish.location_qualifier] { user_indirect_location: true } } }
    field { name: "required" number: 8 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".fixture.Required" }
    nested_type {
      name: "LeafMapEntry" options { map_entry: true }
      field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING
              options { [morvish.semantic_type]: ST_EMAIL_ID } }
      field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE
              type_name: ".fixture.Leaf" }
    }
  }
)pb";

const Message& Prototype(const std::string& name) {
  static google::protobuf::DescriptorPool* pool = [] {
    auto* p = new google::protobuf::DescriptorPool();
    google::protobuf::FileDescriptorProto file;
    if (!google::protobuf::TextFormat::ParseFromString(kFixture, &file) ||
        p->BuildFile(file) == nullptr) {
      ADD_FAILURE() << "fixture schema does not build";
    }
    return p;
  }();
  static auto* factory = new google::protobuf::DynamicMessageFactory(pool);
  return *factory->GetPrototype(pool->FindMessageTypeByName("fixture." + name));
}

std::unique_ptr<Message> Parse(const std::string& type, const std::string& text) {
  std::unique_ptr<Message> m(Prototype(type).New());
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, m.get())) << text;
  return m;
}

std::string Text(const Message& m) {
  std::string out;
  google::protobuf::TextFormat::Printer p;
  p.SetSingleLineMode(true);
  p.PrintToString(m, &out);
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const ContextualFieldSanitizer& Level(int n) {
  return n == 1 ? Level1FieldSanitizer() : n == 2 ? Level2FieldSanitizer()
                                                  : Level3FieldSanitizer();
}

TEST(SanitizeMessage, LevelsRemoveBySensitivity) {
  struct Case {
    const char* field;
    bool removed[3];  // at levels 1, 2, 3
  };
  const Case cases[] = {
      {"email", {true, true, true}},          // personally identifying
      {"ip", {false, true, true}},            // possibly identifying
      {"agent", {false, false, true}},        // high entropy
      {"plain", {false, false, false}},       // not sensitive
      {"bare", {false, false, false}},        // no annotation
      {"quasi_email", {false, false, true}},  // quasi-identifier: high entropy
  };
  for (const Case& c : cases) {
    for (int level = 1; level <= 3; ++level) {
      const std::string text = std::string("leaf { ") + c.field + ": \"x\" }";
      auto m = Parse("Root", text);
      SanitizeMessage(m.get(), Level(level));
      EXPECT_EQ(Text(*m), c.removed[level - 1] ? "leaf { }" : text)
          << c.field << " at level " << level;
    }
  }
}

TEST(SanitizeMessage, QualifierOfEnclosingFieldReachesFieldsBelow) {
  auto m = Parse("Root", R"(leaf { email: "a" } quasi_leaf { email: "b" })");
  SanitizeMessage(m.get(), Level2FieldSanitizer());
  EXPECT_EQ(Text(*m), R"(leaf { } quasi_leaf { email: "b" })");
  SanitizeMessage(m.get(), Level3FieldSanitizer());
  EXPECT_EQ(Text(*m), "leaf { } quasi_leaf { }");
}

TEST(SanitizeMessage, LocationQualifiers) {
  const char* text = R"(precise { label: "p" } other_precise { label: "o" }
                        indirect { label: "i" })";
  auto m = Parse("Root", text);
  SanitizeMessage(m.get(), Level2FieldSanitizer());
  EXPECT_EQ(Text(*m), R"(other_precise { label: "o" } indirect { label: "i" })");
  m = Parse("Root", text);
  SanitizeMessage(m.get(), Level3FieldSanitizer());
  EXPECT_EQ(Text(*m), R"(other_precise { label: "o" })");
}

TEST(SanitizeMessage, ListsAndMapValuesAreWalked) {
  auto m = Parse("Root", R"(
      leaves { email: "a" plain: "1" } leaves { ip: "b" }
      leaf_map { key: "k@x" value { email: "c" plain: "2" } }
      leaf { emails: "a" emails: "b" plain: "3" })");
  SanitizeMessage(m.get(), Level2FieldSanitizer());
  // Map keys are never examined; a list of strings selected for removal goes at once.
  EXPECT_EQ(Text(*m), R"(leaf { plain: "3" } leaves { plain: "1" } leaves { } )"
                      R"(leaf_map { key: "k@x" value { plain: "2" } })");
}

TEST(SanitizeMessage, RequiredFieldsAreResetNotCleared) {
  auto m = Parse("Root", R"(required { id: "a@b" inner { n: 3 s: "x" } })");
  SanitizeMessage(m.get(), Level1FieldSanitizer());
  EXPECT_EQ(Text(*m), R"(required { id: "" inner { n: 7 } })");
  EXPECT_TRUE(m->IsInitialized());
}

TEST(Annotations, SensitivityTable) {
  EXPECT_EQ(LookupSensitivity(morvish::ST_NOT_SPECIFIED), DS_NOT_SENSITIVE);
  EXPECT_EQ(LookupSensitivity(morvish::ST_DEBUG_INFO), DS_PERSONALLY_IDENTIFIABLE_INFORMATION);
  EXPECT_EQ(LookupSensitivity(morvish::ST_EXPERIMENT_ID), DS_POSSIBLY_IDENTIFYING_ATTRIBUTES);
  EXPECT_EQ(LookupSensitivity(morvish::ST_USER_CONTENT), DS_HIGH_ENTROPY_FIELDS);
  EXPECT_EQ(LookupSensitivity(12345678), std::nullopt);
  // Every value of the semantic-type enum has a level.
  const auto* e = morvish::SemanticType_descriptor();
  for (int i = 0; i < e->value_count(); ++i) {
    EXPECT_TRUE(LookupSensitivity(e->value(i)->number()).has_value()) << e->value(i)->name();
  }
}

TEST(Annotations, MapFieldDetailsAndMessageTypes) {
  constexpr char kFile[] = R"pb(
    name: "annotations_fixture.proto" package: "afix" syntax: "proto2"
    message_type {
      name: "Tagged"
      options { [morvish.msg_semantic_type]: ST_USER_CONTENT }
      field { name: "s" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
    }
    message_type {
      name: "Holder"
      field { name: "t" number: 1 label: LABEL_OPTIONAL type: TYPE_MESSAGE
              type_name: ".afix.Tagged" }
      field { name: "m" number: 2 label: LABEL_REPEATED type: TYPE_MESSAGE
              type_name: ".afix.Holder.MEntry"
              options { [morvish.field_details] { value_annotations {
                        semantic_type: ST_EMAIL_ID } } } }
      nested_type {
        name: "MEntry" options { map_entry: true }
        field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
        field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
      }
    }
  )pb";
  static auto* pool = new google::protobuf::DescriptorPool();
  google::protobuf::FileDescriptorProto file;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(kFile, &file));
  ASSERT_NE(pool->BuildFile(file), nullptr);
  const auto* tagged = pool->FindMessageTypeByName("afix.Tagged");
  const auto* holder = pool->FindMessageTypeByName("afix.Holder");
  EXPECT_EQ(ExtractSemanticTypes(holder->FindFieldByName("m")),
            std::vector<int>{morvish::ST_EMAIL_ID});
  EXPECT_EQ(ExtractSemanticTypes(holder->FindFieldByName("t")),
            std::vector<int>{morvish::ST_USER_CONTENT});
  // The message type's annotation applies to fields holding it, not to its own fields.
  EXPECT_TRUE(ExtractSemanticTypes(tagged->FindFieldByName("s")).empty());
}

}  // namespace
}  // namespace hov::protosanitizer
