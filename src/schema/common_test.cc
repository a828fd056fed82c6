// The annotation, logging-annotation and common schemas as compiled into the program: their
// shapes, the options that code reads through reflection, and the wire rules of open and
// closed enums.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "logs/proto/logs_annotations/logs_annotations.pb.h"
#include "net/proto2/contrib/validator/annotations.pb.h"
#include "analytics/config/protoverifier/proto/rules.pb.h"
#include "privacy/data_governance/attributes/proto/classification.pb.h"
#include "storage/morvish/annotations/proto/morvish_classification.pb.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;
using ::testing::ElementsAre;

const pb::DescriptorPool* Pool() { return pb::DescriptorPool::generated_pool(); }

struct Counts {
  int top_messages = 0;
  int messages = 0;  // all message types, nested included, map entries excluded
  int map_entries = 0;
  int enums = 0;  // top-level and nested
  int fields = 0;  // fields of the message types above (map entry fields excluded)
  int semantic = 0;  // fields carrying (morvish.semantic_type)
  int extensions = 0;

  bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& c, std::ostream* os) {
  *os << "{top " << c.top_messages << ", messages " << c.messages << ", maps " << c.map_entries
      << ", enums " << c.enums << ", fields " << c.fields << ", semantic " << c.semantic
      << ", extensions " << c.extensions << "}";
}

void CountMessage(const pb::Descriptor* d, Counts& c) {
  if (d->options().map_entry()) {
    ++c.map_entries;
    return;
  }
  ++c.messages;
  c.enums += d->enum_type_count();
  c.extensions += d->extension_count();
  for (int i = 0; i < d->field_count(); ++i) {
    ++c.fields;
    if (d->field(i)->options().HasExtension(morvish::semantic_type)) ++c.semantic;
  }
  for (int i = 0; i < d->nested_type_count(); ++i) CountMessage(d->nested_type(i), c);
}

Counts CountFile(const pb::FileDescriptor* f) {
  Counts c;
  c.top_messages = f->message_type_count();
  c.enums = f->enum_type_count();
  c.extensions = f->extension_count();
  for (int i = 0; i < f->message_type_count(); ++i) CountMessage(f->message_type(i), c);
  return c;
}

TEST(SchemaFilesTest, ShapesOfEachFile) {
  struct Row {
    const char* file;
    Counts want;
  };
  const Row rows[] = {
      // top, messages, maps, enums, fields, semantic, extensions
      {"storage/morvish/annotations/proto/morvish_classification.proto", {1, 1, 0, 0, 3, 0, 1}},
      {"storage/morvish/annotations/proto/retention_annotations.proto", {1, 1, 0, 1, 2, 0, 0}},
      {"storage/morvish/annotations/proto/semantic_annotations.proto", {6, 6, 0, 2, 33, 0, 14}},
      {"video/zembly/logs/proto/morvish_annotations.proto", {0, 0, 0, 1, 0, 0, 1}},
      {"privacy/data_governance/attributes/proto/classification.proto", {1, 7, 0, 13, 31, 0, 19}},
      {"privacy/ads/user_data_enforcement/data-usage.proto", {1, 1, 0, 1, 1, 0, 0}},
      {"privacy/data_governance/attributes/proto/purpose.proto", {1, 1, 0, 1, 4, 0, 0}},
      {"privacy/pattributes/public/proto/collection_basis.proto", {0, 0, 0, 1, 0, 0, 0}},
      {"privacy/pattributes/public/proto/collection_basis_expression.proto", {4, 4, 0, 0, 7, 0, 0}},
      {"privacy/pattributes/containers/proto_field/proto_field_upload_justification.proto",
       {1, 1, 0, 0, 4, 0, 0}},
      {"privacy/pattributes/containers/proto_field/proto_field_attributes.proto",
       {1, 1, 0, 0, 1, 0, 0}},
      {"privacy/pattributes/annotations/proto_field.proto", {0, 0, 0, 0, 0, 0, 3}},
      {"privacy/context/external/proto/external_prequest_context.proto", {1, 1, 0, 0, 2, 0, 0}},
      {"privacy/context/external/proto/external_sot_mappings.proto", {1, 2, 0, 0, 3, 2, 0}},
      {"privacy/context/external/proto/external_privacy_context.proto", {1, 1, 0, 0, 2, 0, 0}},
      {"net/proto2/contrib/validator/annotations.proto", {4, 4, 0, 0, 12, 0, 3}},
      {"net/proto2/tracking/annotation/field_use_annotation.proto", {0, 0, 0, 0, 0, 0, 2}},
      {"devtools/staticanalysis/pipeline/analyzers/proto_best_practices/proto/optouts.proto",
       {2, 2, 0, 1, 1, 0, 9}},
      {"analytics/config/protoverifier/proto/rules.proto", {3, 3, 0, 1, 18, 0, 3}},
      {"experiments/framework/extensions/morlane/proto/experiment_ids.proto",
       {1, 1, 0, 0, 4, 4, 0}},
      {"wemble/platform/mesh/platform/proto/platform_information_no_lite_runtime.proto",
       {0, 0, 0, 1, 0, 0, 0}},
      {"apps/framework/data/service_annotations.proto", {0, 0, 0, 1, 0, 0, 4}},
      {"cloud/security/kms/bvkz/keytracking/proto/key_tracking_annotations.proto",
       {0, 0, 0, 0, 0, 0, 1}},
      {"logs/proto/logs_annotations/logs_annotations.proto", {1, 2, 0, 1, 3, 0, 11}},
      {"wrenlatch/feedback_id.proto", {1, 1, 0, 0, 2, 2, 0}},
      {"logs/proto/mobile_perf/upload_permissions.proto", {1, 1, 0, 0, 2, 0, 1}},
      {"logs/proto/text_anonymization/text_anonymization.proto", {5, 5, 0, 3, 10, 0, 0}},
      {"logs/proto/text_anonymization/anonymization_annotation.proto", {1, 1, 0, 0, 2, 0, 1}},
      {"trevoxa_common_pb/trevoxa_common.proto", {256, 259, 33, 105, 1383, 532, 0}},
      {"browser_pb/browser.proto", {2, 2, 0, 3, 11, 0, 0}},
      {"browser_pb/webview_browser.proto", {1, 1, 0, 0, 4, 4, 0}},
      {"diff_action_pb/diff_action.proto", {8, 9, 0, 3, 17, 4, 0}},
      {"noctra_pb/model_native_tool_type.proto", {0, 0, 0, 1, 0, 0, 0}},
      {"noctra_pb/options.proto", {0, 0, 0, 0, 0, 0, 1}},
      {"noctra_pb/custom_extensions.proto", {1, 1, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const pb::FileDescriptor* f = Pool()->FindFileByName(row.file);
    ASSERT_NE(f, nullptr) << "not registered";
    EXPECT_EQ(CountFile(f), row.want);
  }
}

TEST(SchemaFilesTest, EnumValueCounts) {
  const std::map<std::string, int> want = {
      {"morvish.SemanticType", 218},
      {"morvish.DataFormat", 8},
      {"morvish.RetentionTag", 13},
      {"zembly_logs.SemanticType", 49},
      {"proto_best_practices.Category.Subcategory", 58},
      {"privacy.ads.user_data_enforcement.DataUsage", 48},
      {"privacy.data_governance.attributes.ProcessingPurpose.Purpose", 34},
      {"privacy.data_governance.attributes.classification.Source", 13},
      {"privacy.data_governance.attributes.classification.DatasetTag", 17},
      {"pattributes.CollectionBasis", 89},
      {"smart_home_mesh.platform.OsType", 8},
      // 25 named, 15 pre-release, 1651 placeholders.
      {"brm.trevoxa_common_pb.Model", 1691},
      {"brm.trevoxa_common_pb.RemoteControlDetails.Transport", 3},
  };
  for (const auto& [name, count] : want) {
    const pb::EnumDescriptor* e = Pool()->FindEnumTypeByName(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->value_count(), count) << name;
  }
}

// Every classified semantic type names a context, implies only values of its own enum, and the
// implication relation has no cycle and chains of at most four steps.
TEST(SemanticTypeTest, ClassificationOptionsAreConsistent) {
  const pb::EnumDescriptor* e = morvish::SemanticType_descriptor();
  std::map<std::string, std::vector<std::string>> implies;
  for (int i = 0; i < e->value_count(); ++i) {
    const pb::EnumValueDescriptor* v = e->value(i);
    const auto& opts = v->options();
    const bool unclassified = v->number() == morvish::ST_NOT_SPECIFIED ||
                              v->number() == morvish::ST_NOT_REQUIRED;
    ASSERT_EQ(opts.HasExtension(morvish::classification::options), !unclassified) << v->name();
    if (unclassified) continue;
    const auto& cls = opts.GetExtension(morvish::classification::options);
    EXPECT_TRUE(cls.has_default_semantic_context()) << v->name();
    EXPECT_NE(pb::GetEnumDescriptor<
                  privacy::data_governance::attributes::classification::SemanticContext>()
                  ->FindValueByName(cls.default_semantic_context()),
              nullptr)
        << v->name();
    EXPECT_LE(cls.implies_size(), 3);
    for (const std::string& name : cls.implies()) {
      EXPECT_NE(e->FindValueByName(name), nullptr) << v->name() << " implies " << name;
      implies[v->name()].push_back(name);
    }
  }
  // Longest chain by depth-first search; a chain longer than the enum means a cycle.
  std::map<std::string, int> depth;
  std::function<int(const std::string&, int)> longest = [&](const std::string& n, int guard) {
    if (guard > e->value_count()) return 1 << 20;
    if (auto it = depth.find(n); it != depth.end()) return it->second;
    int best = 0;
    for (const std::string& m : implies[n]) best = std::max(best, 1 + longest(m, guard + 1));
    return depth[n] = best;
  };
  int max_chain = 0;
  for (int i = 0; i < e->value_count(); ++i) {
    max_chain = std::max(max_chain, longest(e->value(i)->name(), 0));
  }
  EXPECT_EQ(max_chain, 4);

  // Declaration order is kept, not numeric order.
  EXPECT_EQ(e->value(2)->name(), "ST_PSEUDONYMOUS_ID");
  EXPECT_EQ(e->value(3)->name(), "ST_ISOLATED_PSEUDONYMOUS_ID");
  EXPECT_TRUE(e->FindValueByName("ST_PRECISE_LOCATION")->options().deprecated());
}

TEST(AnnotationsTest, SemanticTypesReadThroughReflection) {
  using brm::trevoxa_common_pb::ChatToolCall;
  using brm::trevoxa_common_pb::CompletionsRequest;
  using brm::trevoxa_common_pb::Metadata;
  auto type_of = [](const pb::Descriptor* d, const char* field) {
    const pb::FieldDescriptor* f = d->FindFieldByName(field);
    EXPECT_NE(f, nullptr) << field;
    return f->options().GetExtension(morvish::semantic_type);
  };
  EXPECT_EQ(type_of(Metadata::descriptor(), "api_key"), morvish::ST_SECURITY_KEY);
  EXPECT_EQ(type_of(Metadata::descriptor(), "device_fingerprint"), morvish::ST_DEVICE_ID);
  EXPECT_EQ(type_of(Metadata::descriptor(), "enabled_labs_features"), morvish::ST_EXPERIMENT_ID);
  EXPECT_EQ(type_of(ChatToolCall::descriptor(), "invalid_json_err"), morvish::ST_DEBUG_INFO);

  // Absent option: not present, and reads as the extension's default.
  const auto& bare = CompletionsRequest::descriptor()->FindFieldByName("prompt")->options();
  EXPECT_FALSE(bare.HasExtension(morvish::semantic_type));
  EXPECT_EQ(bare.GetExtension(morvish::semantic_type), morvish::ST_NOT_SPECIFIED);
  EXPECT_EQ(bare.GetExtension(morvish::data_format), morvish::DF_NONE);

  // Map fields carry their key and value types in field_details instead.
  const auto& map_opts =
      brm::trevoxa_common_pb::WordCount::descriptor()->FindFieldByName("word_count_map")->options();
  EXPECT_FALSE(map_opts.HasExtension(morvish::semantic_type));
  const morvish::FieldDetails& details = map_opts.GetExtension(morvish::field_details);
  EXPECT_THAT(details.key_annotations().semantic_type(), ElementsAre(morvish::ST_USER_CONTENT));
  EXPECT_THAT(details.value_annotations().semantic_type(),
              ElementsAre(morvish::ST_VELMAR_OPERATIONAL_METRICS));

  // File options set by string.
  EXPECT_EQ(protoverifier::Rules::descriptor()->file()->options().GetExtension(
                morvish::file_vetting_status),
            "latest");
  EXPECT_FALSE(morvish::Qualifier::descriptor()->file()->options().GetExtension(
      morvish::file_vetted_for_morvish_annotations));
}

// One number may extend several option messages; each resolves to its own extension.
TEST(AnnotationsTest, SharedExtensionNumbersResolvePerOptionMessage) {
  struct Row {
    const pb::Descriptor* extendee;
    int number;
    const char* full_name;
  };
  const Row rows[] = {
      {pb::FieldOptions::descriptor(), 69646961, "morvish.location_qualifier"},
      {pb::MessageOptions::descriptor(), 69646961, "morvish.msg_location_qualifier"},
      {pb::MessageOptions::descriptor(), 127878962, "validator.defs"},
      {pb::FieldOptions::descriptor(), 127878962, "validator.rule"},
      {pb::OneofOptions::descriptor(), 127878962, "validator.one_of"},
      {pb::FieldOptions::descriptor(), 21596320, "logs_proto.not_logged_in_ostwick"},
      {pb::MessageOptions::descriptor(), 21596320, "logs_proto.msg_not_logged_in_ostwick"},
      {pb::FileOptions::descriptor(), 21596320, "logs_proto.file_not_used_for_logging_except_enums"},
      {pb::FieldOptions::descriptor(), 26652850, "logs_proto.is_encrypted"},
      {pb::MessageOptions::descriptor(), 26652850, "logs_proto.field_encryption_key_name"},
      {pb::EnumValueOptions::descriptor(), 268862122, "morvish.classification.options"},
      {pb::FieldOptions::descriptor(), 535815292, "brm.noctra_pb.internal_only"},
  };
  for (const Row& row : rows) {
    const pb::FieldDescriptor* ext = Pool()->FindExtensionByNumber(row.extendee, row.number);
    ASSERT_NE(ext, nullptr) << row.full_name;
    EXPECT_EQ(ext->full_name(), row.full_name);
  }
}

TEST(WireTest, OpenEnumKeepsUndefinedNumber) {
  brm::trevoxa_common_pb::CompletionsRequest req;
  req.set_model(static_cast<brm::trevoxa_common_pb::Model>(57));
  req.set_language(static_cast<brm::trevoxa_common_pb::Language>(-3));
  const std::string wire = req.SerializeAsString();

  brm::trevoxa_common_pb::CompletionsRequest back;
  ASSERT_TRUE(back.ParseFromString(wire));
  EXPECT_EQ(static_cast<int>(back.model()), 57);
  EXPECT_EQ(static_cast<int>(back.language()), -3);
  EXPECT_EQ(back.SerializeAsString(), wire);
}

// Closed enums put a number they do not declare among the unknown fields, which are
// re-encoded unchanged; the packed and the one-per-tag forms are both accepted.
TEST(WireTest, ClosedEnumMovesUndefinedNumberToUnknownFields) {
  // Field 1 one per tag: 1100 (ST_IDENTIFYING_ID), then 10500 (reserved band).
  const std::string unpacked("\x08\xcc\x08\x08\x84\x52", 6);
  // Field 1 packed, same two numbers.
  const std::string packed("\x0a\x04\xcc\x08\x84\x52", 6);

  for (const std::string& wire : {unpacked, packed}) {
    morvish::FieldDetails fd;
    ASSERT_TRUE(fd.ParseFromString(wire));
    EXPECT_THAT(fd.semantic_type(), ElementsAre(morvish::ST_IDENTIFYING_ID));
    ASSERT_EQ(fd.GetReflection()->GetUnknownFields(fd).field_count(), 1);
    EXPECT_EQ(fd.GetReflection()->GetUnknownFields(fd).field(0).varint(), 10500u);

    morvish::AnnotationsDetails ad;
    ASSERT_TRUE(ad.ParseFromString(wire));
    EXPECT_THAT(ad.semantic_type(), ElementsAre(morvish::ST_IDENTIFYING_ID));
    EXPECT_EQ(ad.GetReflection()->GetUnknownFields(ad).field_count(), 1);
  }

  // Writers: FieldDetails one per tag, AnnotationsDetails packed.
  morvish::FieldDetails fd;
  fd.add_semantic_type(morvish::ST_IDENTIFYING_ID);
  EXPECT_EQ(fd.SerializeAsString(), std::string("\x08\xcc\x08", 3));
  morvish::AnnotationsDetails ad;
  ad.add_semantic_type(morvish::ST_IDENTIFYING_ID);
  EXPECT_EQ(ad.SerializeAsString(), std::string("\x0a\x02\xcc\x08", 4));

  // The unknown number survives a re-encode.
  morvish::FieldDetails mixed;
  ASSERT_TRUE(mixed.ParseFromString(unpacked));
  morvish::FieldDetails again;
  ASSERT_TRUE(again.ParseFromString(mixed.SerializeAsString()));
  EXPECT_EQ(again.GetReflection()->GetUnknownFields(again).field(0).varint(), 10500u);
}

TEST(AccessorTest, AbsentMessagesAndFieldsReadAsDefaults) {
  // Three absent levels down to a leaf.
  brm::trevoxa_common_pb::KnowledgeBaseGroup group;
  EXPECT_EQ(group.item().knowledge_base_item().media().uri(), "");
  EXPECT_FALSE(group.has_item());
  EXPECT_FALSE(group.item().has_knowledge_base_item());

  morvish::RetentionSpec retention;
  EXPECT_EQ(retention.desired_retention(), morvish::RT_DEFAULT);
  EXPECT_EQ(retention.context(), "*");
  EXPECT_FALSE(retention.has_context());

  protoverifier::MutationRules rules;
  EXPECT_EQ(rules.mutability(), protoverifier::MutationRules::MUTABLE);
  EXPECT_FALSE(rules.has_mutability());

  // Only the explicit-presence field tells an explicit zero from absent.
  privacy::data_governance::attributes::classification::Category cat;
  cat.set_location(privacy::data_governance::attributes::classification::Category::UNDEFINED);
  cat.set_children_data_lifecycle_type(privacy::data_governance::attributes::classification::
                                           Category::CHILDREN_DATA_LIFECYCLE_TYPE_UNDEFINED);
  privacy::data_governance::attributes::classification::Category back;
  ASSERT_TRUE(back.ParseFromString(cat.SerializeAsString()));
  EXPECT_TRUE(back.has_children_data_lifecycle_type());
  EXPECT_EQ(cat.SerializeAsString(), std::string("\x90\x01\x00", 3));

  // One case of a oneof replaces the other.
  validator::FieldValidationRule rule;
  rule.set_is_required("true");
  rule.set_present_iff("$show_notice == true");
  EXPECT_EQ(rule.is_required(), "");
  EXPECT_EQ(rule.field_presence_predicate_case(), validator::FieldValidationRule::kPresentIff);

  // Required fields of the logging annotation record are checked.
  logs_proto::MessageDetails::Type type;
  type.set_source_type("s");
  EXPECT_FALSE(type.IsInitialized());
}

}  // namespace
}  // namespace hov::schema
