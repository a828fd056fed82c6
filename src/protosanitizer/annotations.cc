#include "protosanitizer/annotations.h"

#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"

namespace hov::protosanitizer {
namespace {

// Semantic type number and its level. Every value of the semantic-type enum has one entry; the
// levels follow the data-policy taxonomy (identifiers of people are the most sensitive, the
// product's own operational data is not sensitive).
constexpr std::pair<int, int> kTypeSensitivities[] = {
    {0, 4},  // ST_NOT_SPECIFIED
    {999, 4},  // ST_NOT_REQUIRED
    {1000, 2},  // ST_PSEUDONYMOUS_ID
    {1914, 3},  // ST_ISOLATED_PSEUDONYMOUS_ID
    {1915, 2},  // ST_ISOLATED_REVERSIBLE_PSEUDONYMOUS_ID
    {1916, 2},  // ST_ISOLATED_IRREVERSIBLE_PSEUDONYMOUS_ID
    {1001, 2},  // ST_PLORRIN_ID
    {1002, 2},  // ST_PREF_ID
    {1003, 2},  // ST_QUENBY_ID
    {1004, 2},  // ST_ANALYTICS_ID
    {1005, 2},  // ST_SAFFREL_ID
    {1006, 2},  // ST_MERIDAN_LOGGING_ID2
    {1007, 2},  // ST_IBREL_ID
    {1008, 2},  // ST_KOSTRIN_ID
    {1009, 2},  // ST_ZEMBLY_VISITOR_ID
    {1010, 2},  // ST_CLOUD_RESOURCE_NAME_PSEUDONYMOUS
    {1100, 1},  // ST_IDENTIFYING_ID
    {1102, 1},  // ST_EMAIL_ID
    {1103, 1},  // ST_NAME
    {1104, 1},  // ST_PHONE_NUMBER
    {1105, 1},  // ST_ULMO_ID
    {1106, 1},  // ST_USERNAME
    {1107, 1},  // ST_NUVRIC_MERIDAN_ID
    {1108, 1},  // ST_PENDRIX_ID
    {1109, 1},  // ST_MEDICAL_RECORD_NUMBER
    {1110, 1},  // ST_PAYMENTS_RISK_DATA
    {1111, 1},  // ST_CLOUD_PROJECT_ID
    {1112, 1},  // ST_CLOUD_PRINCIPAL_ID
    {1113, 1},  // ST_WOLSK_ID
    {1114, 1},  // ST_KRELM_ID
    {1127, 1},  // ST_FLINTBAY_INSTALLATION_ID
    {1128, 1},  // ST_HOME_STRUCTURE_ID
    {1129, 1},  // ST_ADS_SAFETY_ID
    {1130, 1},  // ST_TROSSET_ID
    {1119, 1},  // ST_CLOUD_RESOURCE_NAME
    {14001, 1},  // ST_ZEMBLY_EXTERNAL_USER_ID
    {14002, 1},  // ST_ZEMBLY_EXTERNAL_VIDEO_ID
    {14003, 1},  // ST_ZEMBLY_EXTERNAL_VIDEO_DOC_ID
    {14004, 1},  // ST_ZEMBLY_EXTERNAL_VIDEO_CONTENT_ID
    {14005, 1},  // ST_ZEMBLY_EXTERNAL_VIDEO_RAW_ID
    {14006, 1},  // ST_ZEMBLY_EXTERNAL_PLAYLIST_ID
    {14007, 1},  // ST_ZEMBLY_EXTERNAL_CHANNEL_ID
    {14008, 1},  // ST_ZEMBLY_OWNERSHIP_SNAPSHOT_ID
    {14009, 1},  // ST_ZEMBLY_EXTERNAL_OWNERSHIP_FINGERPRINT
    {14010, 1},  // ST_ZEMBLY_EXTERNAL_BROWSE_ID
    {14011, 1},  // ST_ZEMBLY_EXTERNAL_OFFER_SHORT_ID
    {14012, 1},  // ST_ZEMBLY_EXTERNAL_VANITY_ID
    {14013, 1},  // ST_ZEMBLY_EXTERNAL_POST_ID
    {14014, 1},  // ST_ZEMBLY_EXTERNAL_POST_COMMENT_ID
    {14015, 1},  // ST_ZEMBLY_EXTERNAL_COMMENT_ID
    {14016, 1},  // ST_ZEMBLY_EXTERNAL_CLAIM_ID
    {14017, 1},  // ST_ZEMBLY_EXTERNAL_IMAGE_ID
    {14018, 1},  // ST_ZEMBLY_EXTERNAL_ARTIST_ID
    {14030, 1},  // ST_ZEMBLY_EFFECT_ID
    {12031, 1},  // ST_VELMAR_OBJECT_ID
    {13003, 1},  // ST_VELMAR_PHOTOS_EVENT_ID
    {1115, 1},  // ST_NEPPEL_URL
    {1117, 1},  // ST_CORRINDEL_ID
    {12001, 1},  // ST_WORKSPACE_OBJECT_ID
    {13001, 1},  // ST_HESTREL_SPACE_ID
    {13002, 1},  // ST_EDU_COURSE_ID
    {1120, 1},  // ST_ORG_UNIT_ID
    {12015, 3},  // ST_SYSTEM_RESOURCE_IDENTIFIER
    {1116, 3},  // ST_LUMVANE_PATH
    {1118, 3},  // ST_VELMAR_FILE_PATH
    {1121, 4},  // ST_PROD_GROUP
    {1200, 1},  // ST_SPII_ID
    {1201, 1},  // ST_GOVERNMENT_ID_NUMBER
    {1203, 1},  // ST_HEALTHCARE_INFO
    {1210, 1},  // ST_YELVIN_MBD_HFALD
    {1204, 1},  // ST_SENSITIVE_BACKGROUND_INFO
    {1205, 1},  // ST_RACE_ETHNICITY
    {1206, 1},  // ST_POLITICAL_BELIEFS
    {1207, 1},  // ST_RELIGIOUS_BELIEFS
    {1208, 1},  // ST_GENDER_IDENTITY
    {1209, 2},  // ST_AGE
    {1202, 1},  // ST_CARDHOLDER_DATA
    {1211, 1},  // ST_CHD_PAN
    {1212, 1},  // ST_CHD_INFO
    {1220, 1},  // ST_PAYMENTS_INFO
    {1221, 1},  // ST_CRITICAL_PAYMENT_INFO
    {1222, 1},  // ST_PAYMENT_ID
    {1223, 1},  // ST_LIMITED_USE_PAYMENTS_INFO
    {1224, 1},  // ST_PAYMENTS_INFERRED_REAL_IDENTITY
    {1225, 1},  // ST_SKELBY_ACTOR_ID
    {1240, 1},  // ST_PAYMENTS_TRANSACTION_INFO
    {1300, 2},  // ST_NETWORK_ENDPOINT
    {1301, 2},  // ST_IP_ADDRESS
    {1302, 2},  // ST_HOSKEL_REPRESENTATIVE_TARGET_ID
    {1402, 3},  // ST_HARDWARE_INFO
    {1400, 2},  // ST_HARDWARE_ID
    {1401, 2},  // ST_MERIDAN_LOGGING_ID
    {1500, 3},  // ST_SOFTWARE_ID
    {1501, 3},  // ST_USER_AGENT
    {1502, 3},  // ST_CLIENT_TAG
    {1503, 3},  // ST_MERIDAN_APP
    {1504, 3},  // ST_FLINTBAY_APP_ID
    {1505, 3},  // ST_FENNORA_APP_ID
    {1600, 4},  // ST_ANONYMOUS_DATA
    {1601, 4},  // ST_DEMOGRAPHIC_INFO
    {1700, 3},  // ST_LOCATION
    {1701, 2},  // ST_PRECISE_LOCATION
    {1702, 3},  // ST_COARSE_LOCATION
    {1800, 1},  // ST_VELMAR_RELATIONSHIP_ID
    {1801, 1},  // ST_CUSTOMER_ID
    {1802, 2},  // ST_PARTNER_ID
    {1803, 2},  // ST_PUBLISHER_ID
    {1804, 1},  // ST_RTB_CUSTOMER_DATA
    {1805, 2},  // ST_CLOUD_PROJECT_NUMBER
    {1806, 2},  // ST_CLOUD_FOLDER_ID
    {1807, 1},  // ST_FENNICK_CUSTOMER_ID
    {1808, 1},  // ST_CLOUD_BILLING_ACCOUNT_ID
    {1900, 3},  // ST_USER_CONTENT
    {1901, 3},  // ST_USER_QUERY
    {1912, 3},  // ST_USER_QUERY_MODEL_RESPONSE
    {1917, 3},  // ST_MODEL_TOOL_RESPONSE_URL
    {1913, 1},  // ST_PERSONAL_DATA_CROSS_PA_SOURCE
    {1902, 3},  // ST_AUDIO
    {1903, 3},  // ST_MUSIC
    {1904, 3},  // ST_TEXT_TO_SPEECH
    {1905, 3},  // ST_USER_SECURITY_CONFIGURATION
    {1906, 3},  // ST_USER_CONFIGURATION
    {12003, 3},  // ST_UNSTRUCTURED_ADMIN_SETTING
    {12024, 3},  // ST_STRUCTURED_ADMIN_SETTING
    {12004, 3},  // ST_UNSTRUCTURED_USER_SETTING
    {12012, 3},  // ST_STRUCTURED_USER_SETTING
    {1907, 3},  // ST_USER_DEFINED_ATTRIBUTE
    {12005, 3},  // ST_USER_LABEL
    {2400, 1},  // ST_PERSONAL_DATA
    {1908, 1},  // ST_USER_CORE_CONTENT
    {1911, 1},  // ST_DOCUMENT_CONTENT
    {2402, 1},  // ST_EMAIL_CONTENT
    {2403, 1},  // ST_CALENDAR_CONTENT
    {2404, 1},  // ST_CONTACT_CONTENT
    {2405, 1},  // ST_USER_MESSAGE
    {12030, 1},  // ST_TITLE
    {12036, 1},  // ST_USER_GROUP_NAME
    {2409, 1},  // ST_PERSONAL_RENDERED_OUTPUT
    {2401, 1},  // ST_CREDIT_INFO
    {2406, 1},  // ST_BODY_SENSOR_DATA
    {2407, 1},  // ST_VOICE
    {2408, 1},  // ST_SMART_HOME
    {1909, 1},  // ST_USER_IMAGE
    {1910, 1},  // ST_USER_IMAGE_REF
    {12034, 1},  // ST_CONTENT_SUMMARY
    {2000, 1},  // ST_THIRD_PARTY_DATA
    {2100, 3},  // ST_TIMESTAMP
    {2101, 3},  // ST_SENSITIVE_TIMESTAMP
    {12035, 3},  // ST_CALENDAR_EVENT_TIMESTAMP
    {12025, 3},  // ST_DURATION
    {2300, 3},  // ST_SESSION_ID
    {2301, 2},  // ST_EXPERIMENT_ID
    {2302, 3},  // ST_CROSS_DEVICE_SESSION_ID
    {2500, 1},  // ST_GRUSTLE_ID
    {2600, 2},  // ST_SECURITY_MATERIAL
    {2601, 2},  // ST_SECURITY_KEY
    {2602, 2},  // ST_ACCOUNT_CREDENTIAL
    {2603, 1},  // ST_PAYMENTS_PCI_SAD
    {2701, 1},  // ST_CLOUD_IAM_PARENT
    {2702, 3},  // ST_CLOUD_IAM_ROLE_ID
    {2703, 3},  // ST_CLOUD_IAM_ROLE_NAME
    {2704, 3},  // ST_CLOUD_IAM_PERMISSION
    {2800, 4},  // ST_VELMAR_OPERATIONAL_DATA
    {12017, 4},  // ST_SYSTEM_DIAGNOSTIC_INFO
    {2801, 4},  // ST_VELMAR_OPERATIONAL_METRICS
    {2901, 2},  // ST_VELMAR_GENERATED_USER_METADATA
    {2902, 3},  // ST_VELMAR_GENERATED_USER_CONTENT_METADATA
    {2903, 1},  // ST_VELMAR_GENERATED_USER_CONTENT
    {2905, 1},  // ST_USER_CONTENT_EMBEDDING
    {2904, 2},  // ST_FRAUD_ABUSE_INFO
    {12028, 4},  // ST_SYSTEM_CONFIGURATION
    {3000, 3},  // ST_VELMAR_OBJECT_INFO
    {12016, 3},  // ST_VELMAR_OBJECT_VERSION
    {12033, 3},  // ST_WORKSPACE_OBJECT_INFO
    {12032, 3},  // ST_WORKSPACE_OBJECT_CONTENT_REFERENCE
    {3100, 4},  // ST_METRICS
    {12009, 4},  // ST_PER_USER_METRICS
    {12010, 4},  // ST_CROSS_USER_METRICS
    {12038, 4},  // ST_PER_CUSTOMER_METRICS
    {12023, 4},  // ST_ACCESS_LEVEL
    {12008, 4},  // ST_USER_ACTION
    {12027, 3},  // ST_STRUCTURED_REQUEST_PARAMETER
    {9900, 3},  // ST_CONTENT_DEPENDENT
    {9901, 1},  // ST_DEBUG_INFO
    {9902, 3},  // ST_KEY_VALUE_PAIR
    {9903, 3},  // ST_KEY
    {9904, 3},  // ST_VALUE
    {9905, 2},  // ST_REFERER_URL
    {13000, 2},  // ST_REMOTE_DEVICE_INFO
    {13100, 3},  // ST_SENSITIVE_SIZE
    {13200, 3},  // ST_SENSITIVE_QUALITY_SIGNALS
    {1011, 2},  // ST_WENDREL_ID
    {1122, 1},  // ST_BRANTIC_CUSTOMER_ID
    {1123, 1},  // ST_BRANTIC_USER_ID
    {1124, 2},  // ST_DEVICE_ID
    {1125, 1},  // ST_PUBLISHER_PROVIDED_ID
    {1126, 1},  // ST_ADVERTISER_USER_ID
    {1012, 2},  // ST_SURROGATE_IP_ID
    {1013, 2},  // ST_SURROGATE_PII_ID
    {1014, 2},  // ST_HALVICK_CLUSTER_ID
    {1015, 2},  // ST_REVERSIBLE_PSEUDONYMOUS_ID
    {1016, 2},  // ST_IRREVERSIBLE_PSEUDONYMOUS_ID
    {1017, 2},  // ST_SURROGATE_ID
    {14101, 2},  // ST_ZEMBLY_SURROGATE_VIDEO_ID
    {14102, 2},  // ST_ZEMBLY_SURROGATE_PLAYLIST_ID
    {14103, 2},  // ST_ZEMBLY_SURROGATE_CHANNEL_ID
    {14104, 2},  // ST_ZEMBLY_SURROGATE_OWNERSHIP_SNAPSHOT_ID
    {14105, 2},  // ST_ZEMBLY_SURROGATE_USER_ID
    {14107, 2},  // ST_ZEMBLY_SURROGATE_OFFER_SHORT_ID
    {14108, 2},  // ST_ZEMBLY_SURROGATE_POST_ID
    {14109, 2},  // ST_ZEMBLY_SURROGATE_POST_COMMENT_ID
    {14110, 2},  // ST_ZEMBLY_SURROGATE_COMMENT_ID
    {14111, 2},  // ST_ZEMBLY_SURROGATE_CLAIM_ID
    {14112, 2},  // ST_ZEMBLY_SURROGATE_OWNERSHIP_FINGERPRINT
    {14113, 2},  // ST_ZEMBLY_SURROGATE_SUB_VIDEO_ENTITY_ID
    {14201, 4},  // ST_ZEMBLY_FEATURE
    {14202, 2},  // ST_ZEMBLY_EVENT_ID
    {14204, 1},  // ST_ZEMBLY_EXTERNAL_SUB_VIDEO_ENTITY_ID
};

const absl::flat_hash_map<int, Sensitivity>& SensitivityTable() {
  static const auto* table = [] {
    auto* t = new absl::flat_hash_map<int, Sensitivity>();
    t->reserve(std::size(kTypeSensitivities));
    for (const auto& [type, level] : kTypeSensitivities) {
      (*t)[type] = static_cast<Sensitivity>(level);
    }
    return t;
  }();
  return *table;
}

void AddAll(std::vector<int>& out, const google::protobuf::RepeatedField<int>& types) {
  out.insert(out.end(), types.begin(), types.end());
}

}  // namespace

std::vector<int> ExtractSemanticTypes(const google::protobuf::FieldDescriptor* field) {
  std::vector<int> out;
  if (field == nullptr) return out;
  const google::protobuf::FieldOptions& opts = field->options();
  if (opts.HasExtension(morvish::semantic_type)) {
    out.push_back(opts.GetExtension(morvish::semantic_type));
  }
  if (opts.HasExtension(morvish::field_details)) {
    const morvish::FieldDetails& fd = opts.GetExtension(morvish::field_details);
    AddAll(out, fd.semantic_type());
    if (fd.has_key_annotations()) AddAll(out, fd.key_annotations().semantic_type());
    if (fd.has_value_annotations()) AddAll(out, fd.value_annotations().semantic_type());
  }
  if (const google::protobuf::Descriptor* mt = field->message_type()) {
    const google::protobuf::MessageOptions& mo = mt->options();
    if (mo.HasExtension(morvish::msg_semantic_type)) {
      out.push_back(mo.GetExtension(morvish::msg_semantic_type));
    }
    if (mo.HasExtension(morvish::msg_details)) {
      AddAll(out, mo.GetExtension(morvish::msg_details).semantic_type());
    }
  }
  if (const google::protobuf::EnumDescriptor* et = field->enum_type()) {
    const google::protobuf::EnumOptions& eo = et->options();
    if (eo.HasExtension(morvish::enum_details)) {
      AddAll(out, eo.GetExtension(morvish::enum_details).annotations().semantic_type());
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<morvish::Qualifier> ExtractQualifier(const google::protobuf::FieldDescriptor* field) {
  if (field == nullptr) return std::nullopt;
  std::optional<morvish::Qualifier> out;
  auto merge = [&out](const morvish::Qualifier& q) {
    if (!out) out.emplace();
    out->MergeFrom(q);  // proto2 optional flags: only explicitly set ones replace
  };
  if (const google::protobuf::Descriptor* owner = field->containing_type()) {
    if (owner->options().HasExtension(morvish::msg_qualifier)) {
      merge(owner->options().GetExtension(morvish::msg_qualifier));
    }
  }
  if (const google::protobuf::EnumDescriptor* et = field->enum_type()) {
    if (et->options().HasExtension(morvish::enum_details)) {
      const morvish::EnumDetails& ed = et->options().GetExtension(morvish::enum_details);
      if (ed.annotations().has_qualifier()) merge(ed.annotations().qualifier());
    }
  }
  const google::protobuf::FieldOptions& opts = field->options();
  if (opts.HasExtension(morvish::qualifier)) merge(opts.GetExtension(morvish::qualifier));
  if (opts.HasExtension(morvish::field_details)) {
    const morvish::FieldDetails& fd = opts.GetExtension(morvish::field_details);
    if (fd.key_annotations().has_qualifier()) merge(fd.key_annotations().qualifier());
    if (fd.value_annotations().has_qualifier()) merge(fd.value_annotations().qualifier());
  }
  return out;
}

std::optional<morvish::LocationQualifier> ExtractLocationQualifier(
    const google::protobuf::FieldDescriptor* field) {
  if (field == nullptr) return std::nullopt;
  std::optional<morvish::LocationQualifier> out;
  if (const google::protobuf::Descriptor* owner = field->containing_type()) {
    if (owner->options().HasExtension(morvish::msg_location_qualifier)) {
      out.emplace(owner->options().GetExtension(morvish::msg_location_qualifier));
    }
  }
  if (field->options().HasExtension(morvish::location_qualifier)) {
    if (!out) out.emplace();
    out->MergeFrom(field->options().GetExtension(morvish::location_qualifier));
  }
  return out;
}

std::optional<Sensitivity> LookupSensitivity(int semantic_type) {
  const auto& table = SensitivityTable();
  auto it = table.find(semantic_type);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace hov::protosanitizer
