// Typed calls of the DevTools protocol's Target and Runtime domains, over Client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "noctra/utils/mcp/devtools/client.h"

namespace hov::devtools {

// ---- Target ----

struct CreateTargetArgs {
  std::string url;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<std::string> browser_context_id;
  std::optional<bool> new_window;
  std::optional<bool> background;

  // The "params" object; callers that extend the method add their fields to it.
  nlohmann::ordered_json ToJson() const;
};

struct CreateTargetReply {
  std::string target_id;
};

Result<CreateTargetReply> CreateTarget(const Context& ctx, Client& client,
                                       const nlohmann::ordered_json& params);
Error ActivateTarget(const Context& ctx, Client& client, std::string_view target_id);
Error CloseTarget(const Context& ctx, Client& client, std::string_view target_id);

// ---- Runtime ----

// A value in the page, by value or by remote object id.
struct RemoteObject {
  std::string type;
  std::string subtype;
  std::string class_name;
  std::string description;
  std::string object_id;  // empty for values returned by value
  nlohmann::json value;   // null unless returned by value
};

struct ExceptionDetails {
  std::string text;
  std::optional<RemoteObject> exception;
  // The exception object's description when there is one, else the text.
  std::string Description() const;
};

struct EvaluateReply {
  RemoteObject result;
  std::optional<ExceptionDetails> exception_details;
};

struct EvaluateArgs {
  std::string expression;
  std::optional<bool> return_by_value;
  std::optional<bool> await_promise;
};

struct CallArgument {
  // The argument's value as JSON text (kept as text so a large string is not copied into a
  // JSON tree); empty leaves the value out.
  std::string value_json;
  std::string object_id;
};

struct CallFunctionOnArgs {
  std::string function_declaration;
  std::string object_id;
  std::vector<CallArgument> arguments;
  std::optional<bool> return_by_value;
  std::optional<bool> await_promise;
};

// One Runtime.bindingCalled event.
struct BindingCalled {
  std::string name;
  std::string payload;
  int64_t execution_context_id = 0;
};

Error RuntimeEnable(const Context& ctx, Client& client);
Error AddBinding(const Context& ctx, Client& client, std::string_view name);
Result<EvaluateReply> Evaluate(const Context& ctx, Client& client, const EvaluateArgs& args);
Result<EvaluateReply> CallFunctionOn(const Context& ctx, Client& client,
                                     const CallFunctionOnArgs& args);
Error ReleaseObject(const Context& ctx, Client& client, std::string_view object_id);

inline constexpr std::string_view kBindingCalledEvent = "Runtime.bindingCalled";
// Decodes the params of a Runtime.bindingCalled event.
Result<BindingCalled> ParseBindingCalled(const nlohmann::json& params);

}  // namespace hov::devtools
