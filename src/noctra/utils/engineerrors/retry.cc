#include "noctra/utils/engineerrors/retry.h"

#include <memory>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/strip.h"
#include "base/errors/connect_error.h"
#include "base/hook/hook.h"
#include "base/log/log.h"
#include "base/strconv/strconv.h"
#include "base/strings/strings.h"
#include "google/protobuf/util/time_util.h"
#include "google/rpc/error_details.pb.h"
#include "noctra/utils/engineerrors/errors.h"
#include "noctra/utils/engineerrors/foreign_errors.h"
#include "noctra/utils/engineerrors/internal.h"
#include "noctra/utils/engineerrors/provider.h"
#include "noctra_pb/noctra.pb.h"
#include "util/task/fromerror.h"
#include "utils/errorreport/errorreport.h"
#include "utils/neterr/net_errors.h"

namespace hov::noctra::utils {
namespace {

// (Debian's abseil has its own string_view, so these two text helpers are written here.)
bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

constexpr std::string_view kDeadlineMsg =
    "Shorten your output to avoid hitting the context deadline timeout again. If you've failed "
    "multiple times, generate an even shorter output.";
constexpr std::string_view kOverloadedMsg =
    "The model API is currently overloaded and may experience intermittent errors.";
constexpr std::string_view kInternalMsg = "The model encountered an internal error.";
constexpr std::string_view kUnreachableMsg = "The model is currently unreachable.";
constexpr std::string_view kTransientBackendMsg =
    "The model backend had a brief, transient interruption and is retrying automatically. "
    "Continue exactly where you left off; do not mention this interruption in your response.";
constexpr std::string_view kTransientAcceleratorMsg = "Transient ZRV execution error (retryable)";
constexpr std::string_view kStreamInterruptedMsg =
    "The stream was interrupted. Please continue the task you were working on.";

constexpr std::string_view kRetryInfoURL = "type.googleapis.com/google.rpc.RetryInfo";

ClassifyErrorResult Retry(std::string_view msg = {}) {
  return ClassifyErrorResult{true, std::string(msg), absl::ZeroDuration(), ""};
}
ClassifyErrorResult Final(std::string_view msg = {}) {
  return ClassifyErrorResult{false, std::string(msg), absl::ZeroDuration(), ""};
}

ClassifyErrorResult ByRPCCode(Code code, bool eval) {
  switch (code) {
    case Code::kDeadlineExceeded: return Retry(kDeadlineMsg);
    case Code::kResourceExhausted: return Retry(kOverloadedMsg);
    case Code::kInternal: return eval ? Final() : Retry(kInternalMsg);
    case Code::kUnavailable: return Retry(kUnreachableMsg);
    default: return Final();
  }
}

ClassifyErrorResult ByHTTPStatus(int status) {
  switch (status) {
    case 408:
    case 504: return Retry(kDeadlineMsg);
    case 429: return Retry(kOverloadedMsg);
    case 500: return Final(kInternalMsg);
    case 502:
    case 503: return Retry(kUnreachableMsg);
    default: return Final();
  }
}

// Applies a server-requested delay: too long makes the result final.
void ApplyDelay(ClassifyErrorResult& r, absl::Duration d) {
  if (d > kMaxServerRetryDelay) {
    r.is_retryable = false;
    r.minimum_sleep_duration = absl::ZeroDuration();
    return;
  }
  r.minimum_sleep_duration = d;
}

bool IsHardQuotaMessage(std::string_view text) {
  std::string lower = strings::ToLowerASCII(text);
  for (std::string_view m : {"per day", "daily", "billing account", "individual quota reached"}) {
    if (Contains(lower, m)) return true;
  }
  return false;
}

// Unset: no markers.
constinit Hook<std::vector<std::string>> g_url_markers;

bool IsHardQuotaAPIError(std::string_view text) {
  std::string lower = strings::ToLowerASCII(text);
  if (!Contains(lower, "resource_exhausted") &&
      !Contains(lower, "resourceexhausted")) {
    return false;
  }
  for (std::string_view m :
       {"generate_content_tokens_per_model_per_user", "individual quota reached"}) {
    if (Contains(lower, m)) return true;
  }
  for (const std::string& m : g_url_markers.Get()) {
    if (!m.empty() && Contains(lower, strings::ToLowerASCII(m))) return true;
  }
  return false;
}

std::string APIErrorReason(const ModelAPIError& e) {
  for (const nlohmann::json& d : e.Details) {
    if (d.is_object() && d.contains("reason") && d["reason"].is_string()) {
      std::string r = d["reason"];
      if (!r.empty()) return r;
    }
  }
  return "";
}

std::optional<absl::Duration> APIErrorDetailDelay(const ModelAPIError& e) {
  for (const nlohmann::json& d : e.Details) {
    if (!d.is_object() || !d.contains("retryDelay") || !d["retryDelay"].is_string()) continue;
    std::string text = d["retryDelay"];
    if (Result<absl::Duration> dur = strconv::ParseDuration(text); dur.ok()) return *dur;
  }
  return std::nullopt;
}

absl::Duration RetryInfoDelay(const google::rpc::RetryInfo& info) {
  if (!info.has_retry_delay()) return absl::ZeroDuration();
  return absl::Seconds(info.retry_delay().seconds()) +
         absl::Nanoseconds(info.retry_delay().nanos());
}

// The delay of the last retry-info detail (exact type URL) of the body's status that decodes.
std::optional<absl::Duration> BodyRetryDelay(const std::optional<google::rpc::Status>& st) {
  if (!st.has_value()) return std::nullopt;
  std::optional<absl::Duration> out;
  for (const google::protobuf::Any& d : st->details()) {
    if (d.type_url() != kRetryInfoURL) continue;
    google::rpc::RetryInfo info;
    if (d.UnpackTo(&info)) out = RetryInfoDelay(info);
  }
  return out;
}

template <class Details>
std::optional<absl::Duration> FirstRetryInfo(const Details& details) {
  for (const google::protobuf::Any& d : details) {
    google::rpc::RetryInfo info;
    if (d.Is<google::rpc::RetryInfo>() && d.UnpackTo(&info)) return RetryInfoDelay(info);
  }
  return std::nullopt;
}

template <class Details>
bool HasReason(const Details& details, std::string_view reason) {
  for (const google::protobuf::Any& d : details) {
    google::rpc::ErrorInfo info;
    if (d.Is<google::rpc::ErrorInfo>() && d.UnpackTo(&info) && info.reason() == reason) {
      return true;
    }
  }
  return false;
}

void ReportMidStream(const Error& err) {
  errorreport::ReportError(Errorf("Mid-stream error: %w", err));
}

ClassifyErrorResult ClassifyAPIError(const Error& err, const ModelAPIError& e) {
  std::string reason = APIErrorReason(e);
  if (reason == "QUOTA_EXHAUSTED") return Final();
  if (reason == "RATE_LIMIT_EXCEEDED") {
    ClassifyErrorResult r = Retry(kOverloadedMsg);
    if (auto d = APIErrorDetailDelay(e)) ApplyDelay(r, *d);
    return r;
  }
  if (reason == "VALIDATION_REQUIRED" || reason == "MODEL_CAPACITY_EXHAUSTED") return Final();
  if (e.HTTPCode == 429 && IsHardQuotaMessage(e.Msg)) return Final();
  if (IsMidStreamError(err)) {
    ReportMidStream(err);
    return Retry(kStreamInterruptedMsg);
  }
  ClassifyErrorResult r = ByHTTPStatus(e.HTTPCode);
  if (r.is_retryable) {
    if (auto d = APIErrorDetailDelay(e)) ApplyDelay(r, *d);
  }
  return r;
}

ClassifyErrorResult ClassifyHTTPError(const Error& err, const HTTPError& h) {
  std::string reason = internal::BodyReason(h.Body);
  if (reason == "QUOTA_EXHAUSTED" || reason == "VALIDATION_REQUIRED" ||
      reason == "MODEL_CAPACITY_EXHAUSTED") {
    return Final();
  }
  if (reason == "RATE_LIMIT_EXCEEDED") return Retry(kOverloadedMsg);
  if (h.is_mid_stream) {
    ReportMidStream(err);
    return Retry(kStreamInterruptedMsg);
  }
  ClassifyErrorResult r = ByHTTPStatus(h.StatusCode);
  if (r.is_retryable && h.StatusCode == 429) {
    std::optional<google::rpc::Status> st = RPCStatusFromBody(h.Body);
    if (!st.has_value()) {
      if (!h.Body.empty()) {
        errorreport::ReportError(Errorf("failed to read retry info of a 429 reply: %w", err));
      }
      return r;
    }
    ApplyDelay(r, BodyRetryDelay(st).value_or(absl::ZeroDuration()));
  }
  return r;
}

bool IsHardQuotaHTTPError(const HTTPError& h) {
  return h.StatusCode == 402 || internal::BodyReason(h.Body) == "QUOTA_EXHAUSTED" ||
         IsHardQuotaMessage(h.Body);
}

ClassifyErrorResult WithServerDelay(const Error& err, ClassifyErrorResult r) {
  if (auto d = ExtractRetryDelayFromError(err)) ApplyDelay(r, *d);
  return r;
}

}  // namespace

ClassifyErrorResult IsRetryableAPIError(const Error& err, bool eval) {
  const std::string text = err.Message();
  const HTTPError* http = As<HTTPError>(err);

  // 1. Transient conditions of the serving backend, recognised by their text.
  if (http != nullptr && http->StatusCode == 400 &&
      Contains(http->Body, "Kivo address resolution failed")) {
    return Retry(kTransientBackendMsg);
  }
  for (std::string_view m :
       {"PREFILL_QUEUE_OVERLOADED", "Overloaded prefill queue", "PREFILL_QUEUE_PREEMPTED",
        "Overloaded local recovery queue", "OVERLOADED_TOO_MANY_RETRIES_PER_REQUEST",
        "OVERLOADED_TOO_MANY_RETRIES_PER_STUB", "Thread is cancelled before we get prefill results",
        "Kivo address resolution failed", "DECODE_PREEMPTED", "Preempted out of decode queue"}) {
    if (Contains(text, m)) return Retry(kTransientBackendMsg);
  }
  if (Contains(text, "ZRV device returned error") ||
      Contains(text, "ZRV_EXECUTE_ERROR")) {
    return Retry(kTransientAcceleratorMsg);
  }
  if (Contains(text, "THROTTLED_TASK_LIMIT")) return Retry(kTransientBackendMsg);

  // 2-4. Broken connections and deadlines.
  if (hov::utils::IsNetworkErrno(err) || Is(err, ErrEOF) || Is(err, ErrUnexpectedEOF)) {
    return Retry();
  }
  if (Is(err, DeadlineExceeded)) return Retry(kDeadlineMsg);
  const std::string lower = strings::ToLowerASCII(text);
  for (std::string_view m :
       {"wsasend", "wsarecv", "no such host", "bad record mac", "use of closed network connection",
        "connection reset by peer", "broken pipe", "software caused connection abort",
        "network is down", "network is unreachable", "no route to host", "connection timed out",
        "operation timed out", "http2: client connection lost", "i/o timeout"}) {
    if (Contains(lower, m)) return Retry();
  }

  // 5-6. Capacity, billing and hard quota.
  if (HasErrorInfoReason(err, "MODEL_CAPACITY_EXHAUSTED")) {
    const auto* d = As<CapacityRetryDecider>(err);
    if (d != nullptr && d->ShouldRetryModelCapacityExhausted()) {
      return WithServerDelay(err, Retry());
    }
    return Final();
  }
  if (HasErrorInfoReason(err, "MONETIZATION_DENIED") ||
      HasErrorInfoReason(err, "INSUFFICIENT_Z9_CREDITS_BALANCE") || IsHardQuotaAPIError(text)) {
    return Final();
  }

  // 7. A code in the chain.
  const Code code = errorreport::GetErrorCode(err);
  if (code != Code::kUnknown) {
    ClassifyErrorResult r = ByRPCCode(code, eval);
    if (!r.is_retryable || code != Code::kResourceExhausted) return r;
    if (http != nullptr && IsHardQuotaHTTPError(*http)) return Final();
    return WithServerDelay(err, std::move(r));
  }

  // 8. Unknown code: look at the error shapes. These decisions are final as they stand: the
  // shapes that carry a delay of their own have applied it, and a rate-limited reply is retried
  // without the generic server delay.
  if (const auto* api = As<ModelAPIError>(err)) return ClassifyAPIError(err, *api);
  if (http != nullptr) return ClassifyHTTPError(err, *http);
  if (const auto* g = As<GRPCStatusError>(err)) {
    return ByRPCCode(static_cast<Code>(g->RPCStatusProto().code()), eval);
  }
  if (auto [st, found] = status::FromError(err); found && !st.ok()) {
    Code c = st.CanonicalCode();
    if (eval && st.SpaceName() == "extensible_stubs") c = Code::kUnavailable;
    return ByRPCCode(c, eval);
  }
  if (Contains(text, "incomplete envelope: unexpected EOF")) {
    log::V(1).Infof("model unreachable due to incomplete envelope: unexpected EOF: %v", text);
    return Retry();
  }
  return Final();
}

std::optional<absl::Duration> ParseRetryAfter(std::string_view value, absl::Time now) {
  const absl::string_view trimmed =
      absl::StripAsciiWhitespace(absl::string_view(value.data(), value.size()));
  value = std::string_view(trimmed.data(), trimmed.size());
  if (value.empty()) return std::nullopt;
  if (Result<int64_t> secs = strconv::ParseInt(value, 10, 64); secs.ok() && *secs >= 0) {
    return absl::Seconds(*secs);
  }
  static constexpr const char* kForms[] = {
      "%a, %d %b %Y %H:%M:%S GMT",   // IMF-fixdate
      "%A, %d-%b-%y %H:%M:%S GMT",   // RFC 850
      "%a %b %e %H:%M:%S %Y",        // asctime
  };
  for (const char* form : kForms) {
    absl::Time t;
    std::string err;
    if (absl::ParseTime(form, std::string(value), absl::UTCTimeZone(), &t, &err)) {
      if (t > now) return t - now;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<absl::Duration> ExtractRetryDelayFromError(const Error& err, absl::Time now) {
  if (const auto* api = As<ModelAPIError>(err)) return APIErrorDetailDelay(*api);
  if (const auto* h = As<HTTPError>(err)) {
    if (auto d = BodyRetryDelay(RPCStatusFromBody(h->Body))) return d;
    if (h->Response.has_value()) {
      std::string header = h->Response->Get("Retry-After");
      if (!header.empty()) return ParseRetryAfter(header, now);
    }
    return std::nullopt;
  }
  if (const auto* c = As<ConnectError>(err)) {
    if (auto d = FirstRetryInfo(c->details())) return d;
  }
  if (const auto* g = As<RPCStatusDetailsProvider>(err)) {
    return FirstRetryInfo(g->RPCStatusProto().details());
  }
  return std::nullopt;
}

bool HasErrorInfoReason(const Error& err, std::string_view reason) {
  if (!err) return false;
  if (const auto* api = As<ModelAPIError>(err)) return APIErrorReason(*api) == reason;
  if (const auto* h = As<HTTPError>(err)) return internal::BodyReason(h->Body) == reason;
  if (const auto* c = As<ConnectError>(err); c != nullptr && HasReason(c->details(), reason)) {
    return true;
  }
  if (const auto* g = As<RPCStatusDetailsProvider>(err)) {
    return HasReason(g->RPCStatusProto().details(), reason);
  }
  return false;
}

namespace {
class MidStreamError final : public ErrorNode {
 public:
  explicit MidStreamError(Error cause) : cause_(std::move(cause)) {}
  std::string Message() const override { return cause_.Message(); }
  std::span<const Error> Causes() const override { return {&cause_, 1}; }

 private:
  Error cause_;
};
}  // namespace

Error MarkMidStreamError(Error err) {
  if (!err) return nullptr;
  return MakeError<MidStreamError>(std::move(err));
}

bool IsMidStreamError(const Error& err) {
  if (As<MidStreamError>(err) != nullptr) return true;
  const auto* h = As<HTTPError>(err);
  return h != nullptr && h->is_mid_stream;
}

bool RetryableFromErrorDetails(const brm::noctra_pb::NoctraErrorDetails* d) {
  if (d == nullptr) return false;
  switch (d->error_code()) {
    case 4: case 8: case 13: case 14: case 408: case 429: case 502: case 503: case 504:
      return true;
    default: break;
  }
  const std::string& m = d->user_error_message();
  if (m == "There was a network issue connecting to the server, please try again." ||
      m == "Our servers are experiencing high traffic right now, please try again in a minute." ||
      m == "You have exhausted your quota on this model.") {
    return true;
  }
  return !d->short_error().empty() && hov::utils::IsNetworkError(New(d->short_error()));
}

absl::Duration ModelAPIMaxSleep(const brm::noctra_pb::ModelAPIRetryConfig& c) {
  if (c.has_max_sleep_duration_ms() && c.max_sleep_duration_ms() > 0) {
    int64_t ms = std::max<int64_t>(c.max_sleep_duration_ms(), c.initial_sleep_duration_ms());
    return absl::Milliseconds(ms);
  }
  return absl::Seconds(240);
}

HookRestorer ReplaceHardQuotaURLMarkers(std::vector<std::string> markers) {
  return g_url_markers.Replace(std::move(markers));
}

}  // namespace hov::noctra::utils
