// The engine's own error types and the conversions of any error into NoctraErrorDetails, the
// record through which a failure reaches the user and the model.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors/errors.h"
#include "google/rpc/status.pb.h"
#include "noctra/utils/engineerrors/brm_forward.h"
#include "noctra/utils/engineerrors/provider.h"

namespace hov::noctra::utils {

using brm::noctra_pb::NoctraErrorDetails;
using brm::noctra_pb::StructuredErrorPart;
using brm::trevoxa_common_pb::ChatToolCall;

// One structured piece of a user-facing message, one constructor per kind.
StructuredErrorPart ToTextErrorPart(std::string text);
StructuredErrorPart ToFileUriErrorPart(std::string uri);
StructuredErrorPart ToDirectoryUriErrorPart(std::string uri);
StructuredErrorPart ToUrlErrorPart(std::string url);
StructuredErrorPart ToCodeTextErrorPart(std::string code);
// The set member of each part, joined with one space; parts with none are skipped.
std::string JoinErrorParts(const std::vector<StructuredErrorPart>& parts);

// The reply of an HTTP call as far as error reports need it.
struct HTTPResponse {
  std::string Status;  // status line without the protocol: "429 Too Many Requests"
  int StatusCode = 0;
  std::map<std::string, std::vector<std::string>> Header;  // canonical header names
  // The first value of a header (name compared without case), or "".
  std::string Get(std::string_view name) const;
};

// The facts of a failed HTTP call of a model or backend client.
struct HTTPErrorInfo {
  int StatusCode = 0;
  std::string Body;
  std::optional<HTTPResponse> Response;  // absent when there was no reply
  std::string quorvel_link;
  std::string TraceID;  // hexadecimal
  bool is_mid_stream = false;  // the failure came after part of a streamed answer
};

// A failed HTTP call of a model or backend client.
class HTTPError final : public ErrorNode,
                        public HTTPErrorInfo,
                        public GRPCStatusProvider,
                        public NoctraErrorDetailsProvider {
 public:
  explicit HTTPError(HTTPErrorInfo info) : HTTPErrorInfo(std::move(info)) {}

  std::string Message() const override;
  std::optional<RPCStatus> GRPCStatus() const override;
  NoctraErrorDetails ToNoctraErrorDetails() const override;
};
Error NewHTTPError(HTTPErrorInfo info);

// The RPC status code an HTTP status maps to.
Code HTTPStatusToCode(int http_status);

enum class ModelOutputErrorSubtype : int {
  kUnspecified = 0,
  kAPIError = 1,
  kUnknownTool = 2,
  kInvalidJSON = 3,
  kInvalidSignature = 4,
  kInvalidArgs = 5,
  kBadBehavior = 6,
};
// "api_error", "unknown_tool", ...; "unspecified" for 0 and unknown values.
std::string String(ModelOutputErrorSubtype s);

// The model produced output the engine cannot use.
class ModelOutputError final : public ErrorNode, public NoctraErrorDetailsProvider {
 public:
  Error cause;
  bool is_irrecoverable_ = false;
  std::vector<StructuredErrorPart> structured_error_parts_;
  std::shared_ptr<const ChatToolCall> ToolCall;  // may be absent
  std::string model_error_message_;
  bool should_show_model_ = true;
  ModelOutputErrorSubtype Subtype = ModelOutputErrorSubtype::kUnspecified;

  std::string Message() const override;
  std::span<const Error> Causes() const override;
  NoctraErrorDetails ToNoctraErrorDetails() const override;
};
using ModelOutputErrorOption = std::function<void(ModelOutputError&)>;
ModelOutputErrorOption WithUserMessage(std::string text);
ModelOutputErrorOption WithUserErrorParts(std::vector<StructuredErrorPart> parts);
ModelOutputErrorOption WithModelErrorMessage(std::string text);
ModelOutputErrorOption WithShouldShowModel(bool show);
ModelOutputErrorOption WithIrrecoverable();

Error NewModelOutputErrorWithSubtype(Error cause, ModelOutputErrorSubtype subtype,
                                     std::vector<ModelOutputErrorOption> opts = {});
Error NewModelOutputErrorWithSubtype(Error cause, ModelOutputErrorSubtype subtype,
                                     std::shared_ptr<const ChatToolCall> tool_call,
                                     std::vector<ModelOutputErrorOption> opts = {});
// Subtype invalid_args.
Error NewModelOutputError(Error cause, std::vector<ModelOutputErrorOption> opts = {});

// A step handler's error that carries its own message for the user.
class UserFacingHandlerError final : public ErrorNode, public NoctraErrorDetailsProvider {
 public:
  Error cause;
  std::string user_error_message_;
  std::vector<StructuredErrorPart> structured_error_parts_;
  bool is_benign_ = false;

  std::string Message() const override;
  std::span<const Error> Causes() const override;
  NoctraErrorDetails ToNoctraErrorDetails() const override;
};
using UserFacingHandlerErrorOption = std::function<void(UserFacingHandlerError&)>;
UserFacingHandlerErrorOption WithBenign();
Error NewUserFacingHandlerError(Error cause, std::string user_message,
                                std::vector<UserFacingHandlerErrorOption> opts = {});
Error NewUserFacingHandlerStructuredError(Error cause, std::vector<StructuredErrorPart> parts,
                                          std::vector<UserFacingHandlerErrorOption> opts = {});

// The ready-made error of a timed-out user interaction (benign).
Error UserInteractionTimedOutError();

// The error wrapped with message ("message: cause"); on macOS a permission error gets a hint
// about the privacy settings appended to the message.
Error WithMacOSPrivacyHint(Error err, std::string message);

// Conversions into details.
NoctraErrorDetails GeneratorErrorToDetails(const Error& err);
// None for no error.
std::optional<NoctraErrorDetails> StepErrorToDetails(const Error& err);
std::optional<NoctraErrorDetails> HandleSpecialCasingFor1pUserFacingError(
    const NoctraErrorDetails* details);
std::string CustomUserErrorMessageFromHTTPError(const HTTPError& e);
// (kind, name): ("grpc", "UNAVAILABLE"), ("http", "RESOURCE_EXHAUSTED"), ("", "").
std::pair<std::string, std::string> StatusFromErrorDetails(const NoctraErrorDetails* details);
bool IsTerminalCredentialRejection(const Error& err);
bool IsUnauthenticatedError(const Error& err);

// The backend's error number ("error_number" of the first error-info detail) of a chain.
std::string ErrorNumberOf(const Error& err);

// The RPC status in a reply body ({"error": <status in protobuf JSON>}), or none.
std::optional<google::rpc::Status> RPCStatusFromBody(std::string_view body);

// The verbose text of an error: every message of the chain with details and stacks.
std::string VerboseText(const Error& err);

}  // namespace hov::noctra::utils
