#include "noctra/utils/toolschema/toolschema.h"

#include "base/json/parse.h"
#include "chat_pb/chat.pb.h"
#include "noctra/utils/engineerrors/errors.h"
#include "utils/jsonmend/jsonmend.h"

namespace hov::noctra::utils {

namespace toolschema_internal {

Result<json::Value> DecodeArgsObject(std::string_view text) {
  Result<json::Value> v = json::Parse(text);
  if (!v.ok()) return Errorf("invalid JSON: %w", v.error());
  if (!v->is_object() && !v->is_null()) {
    return Errorf("json: cannot unmarshal %s into a map of arguments", json::KindName(*v));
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
  Result<json::Value> doc = json::Parse(schema_text);
  if (!doc.ok()) {
    return errors::WithStack(Errorf("invalid JSON schema text: %w", doc.error()), loc);
  }
  auto compiled = jsonschema::Compile(std::move(doc).value(), "schema://schema.json");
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
struct DummyArgs {};
HOV_RECORD(DummyArgs);

}  // namespace

const brm::chat_pb::ChatToolDefinition& DoNotCallToolDefinition() {
  static const brm::chat_pb::ChatToolDefinition* const def = [] {
    auto* d = new brm::chat_pb::ChatToolDefinition();
    d->set_name("do_not_call");
    d->set_description("Do not call this tool.");
    d->set_json_schema_string(ToJSONSchemaString(DummyArgs{}));
    return d;
  }();
  return *def;
}

}  // namespace hov::noctra::utils
