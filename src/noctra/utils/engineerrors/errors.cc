#include "noctra/utils/engineerrors/errors.h"

#include <cerrno>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "base/errors/connect_error.h"
#include "base/json/json.h"
#include "base/json/parse.h"
#include "base/strings/strings.h"
#include "google/protobuf/util/json_util.h"
#include "google/rpc/error_details.pb.h"
#include "nlohmann/json.hpp"
#include "noctra/utils/engineerrors/foreign_errors.h"
#include "noctra/utils/engineerrors/internal.h"
#include "noctra_pb/noctra.pb.h"
#include "re2/re2.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "util/task/fromerror.h"
#include "utils/errorreport/errorreport.h"
#include "utils/neterr/net_errors.h"
#include "utils/truncate/truncate.h"

namespace hov::noctra::utils {

namespace {

// (Debian's abseil has its own string_view, so these two text helpers are written here.)
bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

constexpr std::string_view kTerminatedMessage = "Agent execution terminated due to error.";
constexpr std::string_view kNetworkIssueMessage =
    "There was a network issue connecting to the server, please try again.";
constexpr size_t kBodySummaryBytes = 500;

bool IsHTMLContentType(std::string_view content_type) {
  return StartsWith(strings::ToLowerASCII(content_type), "text/html");
}

// The HTML rule of the MIME sniffing standard: after leading white space, one of the HTML
// signatures (case-insensitive) followed by a space or ">".
bool SniffsAsHTML(std::string_view body) {
  if (body.size() > 512) body = body.substr(0, 512);
  size_t i = 0;
  while (i < body.size() && (body[i] == '\t' || body[i] == '\n' || body[i] == '\x0c' ||
                             body[i] == '\r' || body[i] == ' ')) {
    ++i;
  }
  body.remove_prefix(i);
  static constexpr std::string_view kSigs[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
      "<TABLE",         "<A",    "<STYLE", "<TITLE", "<B",      "<BODY", "<BR", "<P",
      "<!--"};
  for (std::string_view sig : kSigs) {
    if (body.size() <= sig.size()) continue;
    if (!strings::EqualFoldASCII(body.substr(0, sig.size()), sig)) continue;
    char next = body[sig.size()];
    if (next == ' ' || next == '>') return true;
  }
  return false;
}

std::string CutBody(std::string_view body) {
  if (body.size() <= kBodySummaryBytes) return std::string(body);
  return std::string(hov::utils::CutOffEnd(body, kBodySummaryBytes)) + "...";
}

std::string BodySummary(const HTTPError& e) {
  std::string content_type;
  if (e.Response.has_value()) content_type = e.Response->Get("Content-Type");
  bool html = content_type.empty() ? SniffsAsHTML(e.Body) : IsHTMLContentType(content_type);
  if (!html) return CutBody(e.Body);
  static const LazyRE2 kTitle = {R"((?is)<title(?:\s[^>]*)?>(.*?)</title\s*>)"};
  std::string title;
  if (RE2::PartialMatch(e.Body, *kTitle, &title)) {
    title = internal::CollapseSpace(internal::UnescapeHTML(title));
    if (!title.empty()) return Sprintf("HTML response %q", title);
  }
  return "HTML response: " + CutBody(e.Body);
}

// The body's {"error": {"code", "message", "status"}}; none when the body does not have that
// shape.
struct BodyError {
  std::string message;
  std::string status;
};
std::optional<BodyError> ParseBodyError(std::string_view body) {
  Result<nlohmann::json> parsed = json::Parse<nlohmann::json>(body);
  if (!parsed.ok() || !(parsed->is_object() || parsed->is_null())) return std::nullopt;
  nlohmann::json& j = *parsed;
  BodyError out;
  if (j.is_null() || !j.contains("error") || j["error"].is_null()) return out;
  const nlohmann::json& e = j["error"];
  if (!e.is_object()) return std::nullopt;
  for (const char* key : {"message", "status"}) {
    if (!e.contains(key) || e[key].is_null()) continue;
    if (!e[key].is_string()) return std::nullopt;
  }
  if (e.contains("code") && !e["code"].is_null() && !e["code"].is_number()) return std::nullopt;
  if (e.contains("message") && e["message"].is_string()) out.message = e["message"];
  if (e.contains("status") && e["status"].is_string()) out.status = e["status"];
  return out;
}

constexpr std::string_view kErrorInfoURL = "type.googleapis.com/google.rpc.ErrorInfo";

// The "error_number" of the first error-info detail (as chosen by `matches`) that has it.
template <class Pred>
std::optional<std::string> ErrorNumberIn(
    const google::protobuf::RepeatedPtrField<google::protobuf::Any>& details, Pred matches) {
  for (const google::protobuf::Any& d : details) {
    if (!matches(d.type_url())) continue;
    google::rpc::ErrorInfo info;
    if (!d.UnpackTo(&info)) continue;
    auto it = info.metadata().find("error_number");
    if (it != info.metadata().end()) return it->second;
  }
  return std::nullopt;
}

bool LastSegmentIsErrorInfo(const std::string& url) {
  size_t slash = url.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(url)
                                                      : std::string_view(url).substr(slash + 1);
  return name == google::rpc::ErrorInfo::descriptor()->full_name();
}

}  // namespace

// ---- structured parts ----

StructuredErrorPart ToTextErrorPart(std::string text) {
  StructuredErrorPart p;
  p.set_text(std::move(text));
  return p;
}
StructuredErrorPart ToFileUriErrorPart(std::string uri) {
  StructuredErrorPart p;
  p.set_file_uri(std::move(uri));
  return p;
}
StructuredErrorPart ToDirectoryUriErrorPart(std::string uri) {
  StructuredErrorPart p;
  p.set_directory_uri(std::move(uri));
  return p;
}
StructuredErrorPart ToUrlErrorPart(std::string url) {
  StructuredErrorPart p;
  p.set_url(std::move(url));
  return p;
}
StructuredErrorPart ToCodeTextErrorPart(std::string code) {
  StructuredErrorPart p;
  p.set_code_text(std::move(code));
  return p;
}

std::string JoinErrorParts(const std::vector<StructuredErrorPart>& parts) {
  std::vector<std::string> texts;
  for (const StructuredErrorPart& p : parts) {
    switch (p.part_case()) {
      case StructuredErrorPart::kText: texts.push_back(p.text()); break;
      case StructuredErrorPart::kFileUri: texts.push_back(p.file_uri()); break;
      case StructuredErrorPart::kDirectoryUri: texts.push_back(p.directory_uri()); break;
      case StructuredErrorPart::kUrl: texts.push_back(p.url()); break;
      case StructuredErrorPart::kCodeText: texts.push_back(p.code_text()); break;
      default: break;
    }
  }
  return absl::StrJoin(texts, " ");
}

// ---- HTTPError ----

std::string HTTPResponse::Get(std::string_view name) const {
  for (const auto& [k, v] : Header) {
    if (strings::EqualFoldASCII(k, name) && !v.empty()) return v.front();
  }
  return "";
}

Error NewHTTPError(HTTPErrorInfo info) { return MakeError<HTTPError>(std::move(info)); }

std::string HTTPError::Message() const {
  if (Body.empty()) return Sprintf("request failed with empty body (code %d)", StatusCode);
  std::optional<BodyError> be = ParseBodyError(Body);
  if (!be.has_value()) return Sprintf("request failed (code %d): %s", StatusCode, BodySummary(*this));
  if (be->message.empty()) return Sprintf("request failed (code %d): %s", StatusCode, Body);
  std::string status = be->status.empty() ? "request failed" : be->status;
  Result<nlohmann::json> inner = json::Parse<nlohmann::json>(be->message);
  std::string inner_type, inner_message;
  if (inner.ok() && inner->is_object() && inner->contains("error") &&
      (*inner)["error"].is_object()) {
    const nlohmann::json& ie = (*inner)["error"];
    if (ie.contains("type") && ie["type"].is_string()) inner_type = ie["type"];
    if (ie.contains("message") && ie["message"].is_string()) inner_message = ie["message"];
  }
  if (inner_message.empty()) return Sprintf("%s (code %d): %s", status, StatusCode, be->message);
  return Sprintf("%s (code %d): %s: %s", status, StatusCode, inner_type, inner_message);
}

Code HTTPStatusToCode(int s) {
  switch (s) {
    case 400: return Code::kInvalidArgument;
    case 401: return Code::kUnauthenticated;
    case 402:
    case 429: return Code::kResourceExhausted;
    case 403: return Code::kPermissionDenied;
    case 404: return Code::kNotFound;
    case 409: return Code::kAborted;
    case 500: return Code::kInternal;
    case 501: return Code::kUnimplemented;
    case 502:
    case 503: return Code::kUnavailable;
    case 504: return Code::kDeadlineExceeded;
    default: return Code::kUnknown;
  }
}

std::optional<RPCStatus> HTTPError::GRPCStatus() const {
  return RPCStatus{HTTPStatusToCode(StatusCode), Message()};
}

NoctraErrorDetails HTTPError::ToNoctraErrorDetails() const {
  std::string status_text = Response.has_value() && !Response->Status.empty()
                                ? Response->Status
                                : std::to_string(StatusCode);
  std::string headers;
  if (Response.has_value()) {
    nlohmann::json h = nlohmann::json::object();
    for (const auto& [k, v] : Response->Header) h[k] = v;
    headers = json::Encode(h);
  }
  std::string body_text = Body;
  if (Result<json::Value> b = json::Parse(Body); b.ok()) {
    body_text = json::EncodeIndent(*b, "", "  ");
  }

  NoctraErrorDetails d;
  std::string ui_message, error_number;
  bool have_number = false;
  std::optional<google::rpc::Status> st = RPCStatusFromBody(Body);
  if (st.has_value()) {
    std::optional<BodyError> be = ParseBodyError(Body);
    for (const std::string& text : internal::DetailsAsJSON(*st)) {
      d.add_rpc_error_details(text);
      Result<nlohmann::json> parsed = json::Parse<nlohmann::json>(text);
      if (!parsed.ok()) continue;
      nlohmann::json& j = *parsed;
      if (!j.is_object() || j.value("@type", "") != kErrorInfoURL) continue;
      const nlohmann::json* md = j.contains("metadata") && j["metadata"].is_object()
                                     ? &j["metadata"]
                                     : nullptr;
      if (md == nullptr) continue;
      if (ui_message.empty() && md->value("uiMessage", "") == "true" && be.has_value()) {
        ui_message = be->message;
      }
      if (!have_number && md->contains("error_number") && (*md)["error_number"].is_string()) {
        error_number = (*md)["error_number"];
        have_number = true;
      }
    }
  }
  std::string user_message = ui_message;
  if (user_message.empty()) user_message = CustomUserErrorMessageFromHTTPError(*this);
  if (user_message.empty()) user_message = kTerminatedMessage;

  std::string text = Message();
  d.set_user_error_message(user_message);
  d.set_model_error_message(text);
  d.set_short_error(text);
  d.set_full_error(Sprintf("HTTP %s\nQuorvel: %s\nTraceID: 0x%s\nHeaders: %s\n\n%s", status_text,
                           quorvel_link, TraceID, headers, body_text));
  d.set_error_code(static_cast<uint32_t>(StatusCode));
  d.set_details(Body);
  d.set_quenby_link(quorvel_link);
  d.set_user_error_number(error_number);
  return d;
}

std::string CustomUserErrorMessageFromHTTPError(const HTTPError& e) {
  std::string reason = internal::BodyReason(e.Body);
  if (reason == "QUOTA_EXHAUSTED") return "You have exhausted your quota on this model.";
  if (reason == "RATE_LIMIT_EXCEEDED" || reason == "MODEL_CAPACITY_EXHAUSTED") {
    return "Our servers are experiencing high traffic right now, please try again in a minute.";
  }
  if (reason == "VALIDATION_REQUIRED") return "Verification Required";
  if (reason == "INSUFFICIENT_Z9_CREDITS_BALANCE") {
    return "Your AI credits balance is too low to continue.";
  }
  if (hov::utils::IsNetworkError(Error::Retain(&e))) return std::string(kNetworkIssueMessage);
  return "";
}

// ---- ModelOutputError ----

std::string String(ModelOutputErrorSubtype s) {
  switch (s) {
    case ModelOutputErrorSubtype::kAPIError: return "api_error";
    case ModelOutputErrorSubtype::kUnknownTool: return "unknown_tool";
    case ModelOutputErrorSubtype::kInvalidJSON: return "invalid_json";
    case ModelOutputErrorSubtype::kInvalidSignature: return "invalid_signature";
    case ModelOutputErrorSubtype::kInvalidArgs: return "invalid_args";
    case ModelOutputErrorSubtype::kBadBehavior: return "bad_behavior";
    default: return "unspecified";
  }
}

std::string ModelOutputError::Message() const {
  switch (Subtype) {
    case ModelOutputErrorSubtype::kUnknownTool:
    case ModelOutputErrorSubtype::kInvalidJSON:
    case ModelOutputErrorSubtype::kInvalidSignature:
    case ModelOutputErrorSubtype::kInvalidArgs:
      return Sprintf("model output error: invalid tool call error (%s) %s", String(Subtype),
                     cause.Message());
    default:
      return Sprintf("model output error: %s", cause.Message());
  }
}

std::span<const Error> ModelOutputError::Causes() const {
  if (!cause) return {};
  return {&cause, 1};
}

NoctraErrorDetails ModelOutputError::ToNoctraErrorDetails() const {
  NoctraErrorDetails d;
  if (!structured_error_parts_.empty()) {
    d.set_user_error_message(JoinErrorParts(structured_error_parts_));
  } else if (ToolCall != nullptr) {
    d.set_user_error_message("The model produced an invalid tool call.");
  } else {
    d.set_user_error_message("Model produced invalid output.");
  }
  if (ToolCall != nullptr) {
    std::string compact;
    if (google::protobuf::util::MessageToJsonString(*ToolCall, &compact).ok()) {
      if (Result<json::Value> v = json::Parse(compact); v.ok()) {
        d.set_details(json::EncodeIndent(*v, "", "  "));
      }
    }
  }
  d.set_model_error_message(model_error_message_);
  d.set_short_error(Message());
  d.set_full_error(Verbose(Error::Retain(this)));
  for (const StructuredErrorPart& p : structured_error_parts_) *d.add_structured_error_parts() = p;
  d.set_is_benign(true);
  return d;
}

ModelOutputErrorOption WithUserMessage(std::string text) {
  return [text = std::move(text)](ModelOutputError& e) {
    e.structured_error_parts_.push_back(ToTextErrorPart(text));
  };
}
ModelOutputErrorOption WithUserErrorParts(std::vector<StructuredErrorPart> parts) {
  return [parts = std::move(parts)](ModelOutputError& e) {
    e.structured_error_parts_.insert(e.structured_error_parts_.end(), parts.begin(), parts.end());
  };
}
ModelOutputErrorOption WithModelErrorMessage(std::string text) {
  return [text = std::move(text)](ModelOutputError& e) { e.model_error_message_ = text; };
}
ModelOutputErrorOption WithShouldShowModel(bool show) {
  return [show](ModelOutputError& e) { e.should_show_model_ = show; };
}
ModelOutputErrorOption WithIrrecoverable() {
  return [](ModelOutputError& e) { e.is_irrecoverable_ = true; };
}

Error NewModelOutputErrorWithSubtype(Error cause, ModelOutputErrorSubtype subtype,
                                     std::shared_ptr<const ChatToolCall> tool_call,
                                     std::vector<ModelOutputErrorOption> opts) {
  auto* e = new ModelOutputError();
  e->cause = std::move(cause);
  e->Subtype = subtype;
  e->ToolCall = std::move(tool_call);
  for (const auto& o : opts) o(*e);
  return Error::Adopt(e);
}
Error NewModelOutputErrorWithSubtype(Error cause, ModelOutputErrorSubtype subtype,
                                     std::vector<ModelOutputErrorOption> opts) {
  return NewModelOutputErrorWithSubtype(std::move(cause), subtype, nullptr, std::move(opts));
}
Error NewModelOutputError(Error cause, std::vector<ModelOutputErrorOption> opts) {
  return NewModelOutputErrorWithSubtype(std::move(cause), ModelOutputErrorSubtype::kInvalidArgs,
                                        nullptr, std::move(opts));
}

// ---- UserFacingHandlerError ----

std::string UserFacingHandlerError::Message() const { return cause.Message(); }

std::span<const Error> UserFacingHandlerError::Causes() const {
  if (!cause) return {};
  return {&cause, 1};
}

NoctraErrorDetails UserFacingHandlerError::ToNoctraErrorDetails() const {
  NoctraErrorDetails d;
  d.set_user_error_message(user_error_message_);
  d.set_short_error(cause.Message());
  d.set_full_error(cause ? Verbose(cause) : "");
  d.set_is_benign(is_benign_);
  for (const StructuredErrorPart& p : structured_error_parts_) *d.add_structured_error_parts() = p;
  d.set_user_error_number(ErrorNumberOf(cause));
  return d;
}

UserFacingHandlerErrorOption WithBenign() {
  return [](UserFacingHandlerError& e) { e.is_benign_ = true; };
}

Error NewUserFacingHandlerError(Error cause, std::string user_message,
                                std::vector<UserFacingHandlerErrorOption> opts) {
  auto* e = new UserFacingHandlerError();
  e->cause = std::move(cause);
  e->user_error_message_ = std::move(user_message);
  for (const auto& o : opts) o(*e);
  return Error::Adopt(e);
}

Error NewUserFacingHandlerStructuredError(Error cause, std::vector<StructuredErrorPart> parts,
                                          std::vector<UserFacingHandlerErrorOption> opts) {
  auto* e = new UserFacingHandlerError();
  e->cause = std::move(cause);
  e->user_error_message_ = JoinErrorParts(parts);
  e->structured_error_parts_ = std::move(parts);
  for (const auto& o : opts) o(*e);
  return Error::Adopt(e);
}

Error UserInteractionTimedOutError() {
  static const Error* const kErr = new Error(NewUserFacingHandlerError(
      New("The last user interaction has timed out, continue your existing objective with the "
          "best judgement."),
      "User interaction timed out.", {WithBenign()}));
  return *kErr;
}

Error WithMacOSPrivacyHint(Error err, std::string message) {
#ifdef __APPLE__
  if (const auto* e = As<ErrnoError>(err); e != nullptr && e->errnum() == EPERM) {
    message += ". macOS privacy settings are blocking Hovermantle from this location. The user "
               "must allow Hovermantle in System Settings > Privacy & Security > Files and "
               "Folders (or Full Disk Access).";
  }
#endif
  return Errorf("%s: %w", message, err);
}

// ---- conversions ----

std::string VerboseText(const Error& err) {
  if (const auto* h = dynamic_cast<const HTTPError*>(err.node())) return h->Message();
  return Verbose(err);
}

std::string ErrorNumberOf(const Error& err) {
  if (!err) return "";
  if (const auto* c = As<ConnectError>(err)) {
    google::protobuf::RepeatedPtrField<google::protobuf::Any> details(c->details().begin(),
                                                                      c->details().end());
    if (auto n = ErrorNumberIn(details, LastSegmentIsErrorInfo)) return *n;
  }
  if (const auto* g = As<RPCStatusDetailsProvider>(err)) {
    if (auto n = ErrorNumberIn(g->RPCStatusProto().details(), LastSegmentIsErrorInfo)) return *n;
  }
  if (auto [st, found] = status::FromError(err); found && !st.ok()) {
    if (Result<google::rpc::Status> rpc = errordetail::Get(st); rpc.ok()) {
      auto exact = [](const std::string& url) { return url == kErrorInfoURL; };
      if (auto n = ErrorNumberIn(rpc->details(), exact)) return *n;
    }
  }
  return "";
}

NoctraErrorDetails GeneratorErrorToDetails(const Error& err) {
  if (const auto* p = As<NoctraErrorDetailsProvider>(err)) return p->ToNoctraErrorDetails();
  uint32_t code = 0;
  std::string user_message;
  const auto* api = As<ModelAPIError>(err);
  if (api != nullptr && api->HTTPCode >= 100) {
    code = static_cast<uint32_t>(api->HTTPCode);
  } else if (const auto* c = As<ConnectError>(err)) {
    code = static_cast<uint32_t>(c->code());
  } else if (auto [st, found] = status::FromError(err); found && !st.ok()) {
    code = static_cast<uint32_t>(st.CanonicalCode());
  } else if (IsUnauthenticatedError(err)) {
    code = static_cast<uint32_t>(Code::kUnauthenticated);
    user_message = "Authentication expired. Please log back in.";
  } else {
    code = static_cast<uint32_t>(errorreport::GetErrorCode(err));
  }
  if (user_message.empty()) {
    user_message = hov::utils::IsNetworkError(err) ? kNetworkIssueMessage : kTerminatedMessage;
  }
  NoctraErrorDetails d;
  d.set_user_error_message(user_message);
  d.set_model_error_message(err.Message());
  d.set_short_error(err.Message());
  d.set_full_error(VerboseText(err));
  d.set_error_code(code);
  d.set_user_error_number(ErrorNumberOf(err));
  return d;
}

std::optional<NoctraErrorDetails> StepErrorToDetails(const Error& err) {
  if (!err) return std::nullopt;
  if (const auto* p = As<NoctraErrorDetailsProvider>(err)) return p->ToNoctraErrorDetails();
  NoctraErrorDetails d;
  d.set_short_error(err.Message());
  d.set_full_error(VerboseText(err));
  return d;
}

std::optional<NoctraErrorDetails> HandleSpecialCasingFor1pUserFacingError(
    const NoctraErrorDetails* details) {
  if (details == nullptr) return std::nullopt;
  NoctraErrorDetails d = *details;
  if (Contains(d.short_error(), "invalid content-type: \"text/html")) {
    d.set_user_error_message("Authentication issue: please check tovcred and reload the window.");
    return d;
  }
  if (d.user_error_message().empty() || d.user_error_message() == kTerminatedMessage) {
    std::string msg = d.short_error().empty() ? d.model_error_message() : d.short_error();
    if (!msg.empty()) {
      if (!d.quenby_link().empty()) msg = Sprintf("%s (%s)", msg, d.quenby_link());
      d.set_user_error_message(msg);
    }
  }
  return d;
}

std::pair<std::string, std::string> StatusFromErrorDetails(const NoctraErrorDetails* details) {
  uint32_t c = details == nullptr ? 0 : details->error_code();
  if (c == 0) return {"", ""};
  if (c <= 16) return {"grpc", codes::EnumName(static_cast<int32_t>(c))};
  if (c < 100) return {"grpc", "UNKNOWN"};
  std::string name;
  switch (c) {
    case 400: name = "INVALID_ARGUMENT"; break;
    case 401: name = "UNAUTHENTICATED"; break;
    case 402:
    case 429: name = "RESOURCE_EXHAUSTED"; break;
    case 403: name = "PERMISSION_DENIED"; break;
    case 404: name = "NOT_FOUND"; break;
    case 408:
    case 504: name = "DEADLINE_EXCEEDED"; break;
    case 409: name = "ABORTED"; break;
    case 412: name = "FAILED_PRECONDITION"; break;
    case 499: name = "CANCELLED"; break;
    case 500: name = "INTERNAL"; break;
    case 501: name = "UNIMPLEMENTED"; break;
    case 502:
    case 503: name = "UNAVAILABLE"; break;
    default: name = "UNKNOWN"; break;
  }
  return {"http", name};
}

bool IsTerminalCredentialRejection(const Error& err) {
  const auto* t = As<TokenEndpointError>(err);
  if (t == nullptr) return false;
  if (t->ErrorCode == "invalid_grant") return true;
  return t->StatusCode >= 400 && t->StatusCode <= 499 && t->StatusCode != 408 &&
         t->StatusCode != 429;
}

bool IsUnauthenticatedError(const Error& err) {
  return Is(err, ErrNotLoggedIn) || IsTerminalCredentialRejection(err);
}

}  // namespace hov::noctra::utils
