#include "noctra/utils/toolschema/toolschema.h"

#include <exception>

#include "absl/strings/escaping.h"
#include "chat_pb/chat.pb.h"
#include "noctra/utils/engineerrors/errors.h"
#include "utils/jsonmend/jsonmend.h"

namespace hov::noctra::utils {

namespace toolschema_internal {

std::string JsonKindName(const nlohmann::ordered_json& v) {
  if (v.is_object()) return "object";
  if (v.is_array()) return "array";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) {
    // The number as written, so "number 1.5" tells why an integer field refused it.
    return "number " + v.dump();
  }
  return "null";
}

Error TypeError(const nlohmann::ordered_json& v, std::string_view field, std::string_view type) {
  return Errorf("json: cannot unmarshal %s into field %s of type %s", JsonKindName(v), field,
                type);
}

Result<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::string out;
  if (!absl::Base64Unescape(absl::string_view(text.data(), text.size()), &out)) {
    return New("illegal base64 data");
  }
  return std::vector<uint8_t>(out.begin(), out.end());
}

Result<nlohmann::ordered_json> DecodeArgsObject(std::string_view text) {
  nlohmann::ordered_json v;
  try {
    v = nlohmann::ordered_json::parse(text);
  } catch (const std::exception& e) {
    return Errorf("invalid JSON: %s", e.what());
  }
  if (!v.is_object() && !v.is_null()) {
    return Errorf("json: cannot unmarshal %s into a map of arguments", JsonKindName(v));
  }
  return v;
}

Error InvalidJSONArgs(Error cause) {
  return NewModelOutputErrorWithSubtype(std::move(cause), ModelOutputErrorSubtype::kInvalidJSON,
                                        {WithShouldShowModel(true)});
}

Error InvalidSignatureArgs(Error cause) {
  return NewModelOutputErrorWithSubtype(std::move(cause),
                                        ModelOutputErrorSubtype::kInvalidSignature,
                                        {WithShouldShowModel(true)});
}

}  // namespace toolschema_internal

Result<std::shared_ptr<const jsonschema::CompiledSchema>> JSONSchemaFromSchemaString(
    std::string_view schema_text, std::source_location loc) {
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(schema_text);
  } catch (const std::exception& e) {
    return errors::WithStack(Errorf("invalid JSON schema text: %s", e.what()), loc);
  }
  auto compiled = jsonschema::Compile(std::move(doc), "schema://schema.json");
  if (!compiled.ok()) return errors::WithStack(compiled.error(), loc);
  return *compiled;
}

Error IsArgumentFinalized(std::string_view args, std::string_view name, bool still_open) {
  HOV_ASSIGN_OR_RETURN(std::vector<std::string> keys, hov::utils::GetTopLevelKeysOrdered(args));
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != name) continue;
    if (i + 1 == keys.size() && still_open) return Errorf("argument %s not finalized", name);
    return Error();
  }
  return Errorf("argument %s not found", name);
}

namespace {

// The do_not_call tool takes no arguments.
struct dummyArgs {};
HOV_RECORD(dummyArgs);

}  // namespace

const brm::chat_pb::ChatToolDefinition& DoNotCallToolDefinition() {
  static const brm::chat_pb::ChatToolDefinition* const def = [] {
    auto* d = new brm::chat_pb::ChatToolDefinition();
    d->set_name("do_not_call");
    d->set_description("Do not call this tool.");
    d->set_json_schema_string(ToJSONSchemaString(dummyArgs{}));
    return d;
  }();
  return *def;
}

}  // namespace hov::noctra::utils
