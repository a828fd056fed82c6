#include "noctra/utils/mcp/devtools/protocol.h"

#include "base/json/json.h"

namespace hov::devtools {

namespace {

std::string StringField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

RemoteObject ParseRemoteObject(const nlohmann::json& object) {
  RemoteObject out;
  if (!object.is_object()) return out;
  out.type = StringField(object, "type");
  out.subtype = StringField(object, "subtype");
  out.class_name = StringField(object, "className");
  out.description = StringField(object, "description");
  out.object_id = StringField(object, "objectId");
  auto it = object.find("value");
  if (it != object.end()) out.value = *it;
  return out;
}

EvaluateReply ParseEvaluateReply(const nlohmann::json& result) {
  EvaluateReply reply;
  auto it = result.find("result");
  if (it != result.end()) reply.result = ParseRemoteObject(*it);
  auto ex = result.find("exceptionDetails");
  if (ex != result.end() && ex->is_object()) {
    ExceptionDetails details;
    details.text = StringField(*ex, "text");
    auto obj = ex->find("exception");
    if (obj != ex->end()) details.exception = ParseRemoteObject(*obj);
    reply.exception_details = std::move(details);
  }
  return reply;
}

Error CallIgnoringResult(const Context& ctx, Client& client, std::string_view method,
                         const nlohmann::ordered_json& params) {
  Result<nlohmann::json> reply = client.Call(ctx, method, json::Encode(params));
  return reply.ok() ? Error() : reply.error();
}

}  // namespace

nlohmann::ordered_json CreateTargetArgs::ToJson() const {
  nlohmann::ordered_json params = {{"url", url}};
  if (width) params["width"] = *width;
  if (height) params["height"] = *height;
  if (browser_context_id) params["browserContextId"] = *browser_context_id;
  if (new_window) params["newWindow"] = *new_window;
  if (background) params["background"] = *background;
  return params;
}

Result<CreateTargetReply> CreateTarget(const Context& ctx, Client& client,
                                       const nlohmann::ordered_json& params) {
  HOV_ASSIGN_OR_RETURN(nlohmann::json result,
                       client.Call(ctx, "Target.createTarget", json::Encode(params)));
  CreateTargetReply reply{StringField(result, "targetId")};
  if (reply.target_id.empty()) return New("Target.createTarget: reply has no targetId");
  return reply;
}

Error ActivateTarget(const Context& ctx, Client& client, std::string_view target_id) {
  return CallIgnoringResult(ctx, client, "Target.activateTarget", {{"targetId", target_id}});
}

Error CloseTarget(const Context& ctx, Client& client, std::string_view target_id) {
  return CallIgnoringResult(ctx, client, "Target.closeTarget", {{"targetId", target_id}});
}

std::string ExceptionDetails::Description() const {
  if (exception && !exception->description.empty()) return exception->description;
  return text;
}

Error RuntimeEnable(const Context& ctx, Client& client) {
  return CallIgnoringResult(ctx, client, "Runtime.enable", nlohmann::ordered_json::object());
}

Error AddBinding(const Context& ctx, Client& client, std::string_view name) {
  return CallIgnoringResult(ctx, client, "Runtime.addBinding", {{"name", name}});
}

Result<EvaluateReply> Evaluate(const Context& ctx, Client& client, const EvaluateArgs& args) {
  nlohmann::ordered_json params = {{"expression", args.expression}};
  if (args.return_by_value) params["returnByValue"] = *args.return_by_value;
  if (args.await_promise) params["awaitPromise"] = *args.await_promise;
  HOV_ASSIGN_OR_RETURN(nlohmann::json result,
                       client.Call(ctx, "Runtime.evaluate", json::Encode(params)));
  return ParseEvaluateReply(result);
}

Result<EvaluateReply> CallFunctionOn(const Context& ctx, Client& client,
                                     const CallFunctionOnArgs& args) {
  // Written by hand so that argument values (frames of several megabytes) are copied once.
  std::string params = "{\"functionDeclaration\":";
  json::AppendQuoted(params, args.function_declaration);
  if (!args.object_id.empty()) {
    params += ",\"objectId\":";
    json::AppendQuoted(params, args.object_id);
  }
  if (!args.arguments.empty()) {
    size_t size = 0;
    for (const CallArgument& a : args.arguments) size += a.value_json.size() + 32;
    params.reserve(params.size() + size + 64);
    params += ",\"arguments\":[";
    for (size_t i = 0; i < args.arguments.size(); ++i) {
      const CallArgument& a = args.arguments[i];
      if (i > 0) params += ',';
      params += '{';
      if (!a.value_json.empty()) {
        params += "\"value\":";
        params += a.value_json;
      } else if (!a.object_id.empty()) {
        params += "\"objectId\":";
        json::AppendQuoted(params, a.object_id);
      }
      params += '}';
    }
    params += ']';
  }
  if (args.return_by_value) params += *args.return_by_value ? ",\"returnByValue\":true" : ",\"returnByValue\":false";
  if (args.await_promise) params += *args.await_promise ? ",\"awaitPromise\":true" : ",\"awaitPromise\":false";
  params += '}';
  HOV_ASSIGN_OR_RETURN(nlohmann::json result,
                       client.Call(ctx, "Runtime.callFunctionOn", params));
  return ParseEvaluateReply(result);
}

Error ReleaseObject(const Context& ctx, Client& client, std::string_view object_id) {
  return CallIgnoringResult(ctx, client, "Runtime.releaseObject", {{"objectId", object_id}});
}

Result<BindingCalled> ParseBindingCalled(const nlohmann::json& params) {
  if (!params.is_object()) return New("Runtime.bindingCalled: params are not an object");
  BindingCalled event;
  event.name = StringField(params, "name");
  event.payload = StringField(params, "payload");
  auto it = params.find("executionContextId");
  if (it != params.end() && it->is_number_integer()) event.execution_context_id = it->get<int64_t>();
  return event;
}

}  // namespace hov::devtools
