#include "utils/errorreport/errorreport.h"

#include <map>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/random/random.h"
#include "absl/synchronization/mutex.h"
#include "base/debugging/stack_text.h"
#include "base/errors/panic.h"
#include "base/errors/connect_error.h"
#include "base/log/log.h"
#include "base/task/task.h"
#include "util/task/status.h"
#include "utils/errorreport/wrappers.h"

namespace hov::errorreport {
namespace {

// The value true under this key marks a context under which nothing is reported.
constexpr ContextKey<bool> kSuppressReportingKey("errorreport.suppressReportingKey");

// Unset: no reporter.
constinit Hook<std::shared_ptr<const ErrorReporter>> g_reporter;

// Layer by layer through first causes, the way the chain queries read.
template <class F>
void ForEachLayer(const Error& err, F&& f) {
  for (Error e = err; e; e = Unwrap(e)) {
    if (!f(e)) return;
  }
}

template <class T>
const T* LayerAs(const Error& e) {
  return dynamic_cast<const T*>(e.node());
}

bool IsIgnorable(const Error& err) {
  switch (GetErrorCode(err)) {
    case Code::kCanceled:
    case Code::kPermissionDenied:
    case Code::kUnauthenticated:
      return true;
    default:
      return false;
  }
}

bool SameFirstFrame(const errors::StackTrace& a, const errors::StackTrace& b) {
  if (a.empty() || b.empty()) return false;
  std::vector<errors::StackTrace::Frame> fa = a.Frames();
  std::vector<errors::StackTrace::Frame> fb = b.Frames();
  if (fa.empty() || fb.empty()) return false;
  return fa[0].function == fb[0].function && fa[0].file == fb[0].file &&
         fa[0].line == fb[0].line;
}

// Drops the outermost stack layer when the layer below has a stack whose first frame is the
// same: the error was made on the very line that reports it.
Error CollapseRedundantStack(const Error& err) {
  const errors::StackTrace* outer = err.node()->Stack();
  if (outer == nullptr) return err;
  Error inner = Unwrap(err);
  if (!inner) return err;
  const errors::StackTrace* below = inner.node()->Stack();
  if (below == nullptr || below->empty()) return err;
  return SameFirstFrame(*outer, *below) ? inner : err;
}

std::string ChooseID(const Error& err) {
  std::optional<std::string> event_id;
  std::optional<std::string> local_id;
  ForEachLayer(err, [&](const Error& e) {
    if (const auto* w = LayerAs<WithEventID>(e); w != nullptr && !event_id && w->event_id_) {
      event_id = *w->event_id_;
    }
    if (const auto* w = LayerAs<WithLocalErrorID>(e); w != nullptr && !local_id) {
      local_id = w->id;
    }
    return true;
  });
  if (event_id) return *event_id;
  if (local_id && !local_id->empty()) return *local_id;
  return NewLocalErrorID();
}

void HandOff(std::string id, std::string msg, Error err) {
  std::shared_ptr<const ErrorReporter> reporter = GetGlobalErrorReporter();
  if (reporter == nullptr) return;
  std::string stack = debugging::CurrentStackText(1);
  if (stack.size() > kMaxStackBytes) stack.resize(kMaxStackBytes);
  std::vector<std::string> trace_ids = CollectTraceIDsFromError(err);
  task::Go("errorreport", [reporter = std::move(reporter), id = std::move(id),
                           msg = std::move(msg), stack = std::move(stack),
                           trace_ids = std::move(trace_ids), err = std::move(err)]() mutable {
    ErrorDetails details;
    details.ID = std::move(id);
    details.Msg = std::move(msg);
    details.Stacktrace = std::move(stack);
    details.TraceIDs = std::move(trace_ids);
    details.Severity = GetSeverity(err);
    (void)(*reporter)(WithSuppressReporting(Context::Background()), details);
  });
}

}  // namespace

Context WithSuppressReporting(const Context& ctx) {
  return WithValue(ctx, kSuppressReportingKey, true);
}

bool IsReportingSuppressed(const Context& ctx) {
  const bool* v = ctx.Value(kSuppressReportingKey);
  return v != nullptr && *v;
}

HookRestorer ReplaceGlobalErrorReporter(ErrorReporter reporter) {
  std::shared_ptr<const ErrorReporter> r;
  if (reporter) r = std::make_shared<const ErrorReporter>(std::move(reporter));
  return g_reporter.Replace(std::move(r));
}

std::shared_ptr<const ErrorReporter> GetGlobalErrorReporter() { return g_reporter.Get(); }

std::string NewLocalErrorID() {
  thread_local absl::BitGen gen;
  uint8_t b[16];
  for (int i = 0; i < 16; i += 8) {
    uint64_t r = absl::Uniform<uint64_t>(gen);
    for (int j = 0; j < 8; ++j) b[i + j] = static_cast<uint8_t>(r >> (8 * j));
  }
  b[6] = (b[6] & 0x0f) | 0x40;  // version 4
  b[8] = (b[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[b[i] >> 4];
    out[2 * i + 1] = kHex[b[i] & 0xf];
  }
  return out;
}

std::optional<EventID> ReportErrorWithoutStackDepthContext(const Context& ctx, const Error& err) {
  if (!err) return std::nullopt;
  if (IsReportingSuppressed(ctx)) return std::nullopt;
  if (IsIgnorable(err)) return std::nullopt;
  Error e = CollapseRedundantStack(err);
  std::string id = ChooseID(e);
  HandOff(id, e.Message(), e);
  return id;
}

std::optional<EventID> ReportErrorContext(const Context& ctx, const Error& err, SourceLoc loc) {
  if (!err || IsReportingSuppressed(ctx)) return std::nullopt;
  if (Is(err, Canceled)) return std::nullopt;
  Error stacked = errors::WithStackDepth(err, 1, loc);
  log::ErrorContextDepth(ctx, loc, stacked.Message());
  return ReportErrorWithoutStackDepthContext(ctx, stacked);
}

std::optional<EventID> ReportError(const Error& err, SourceLoc loc) {
  if (!err) return std::nullopt;
  Error stacked = errors::WithStackDepth(err, 1, loc);
  if (log::V(1, loc)) {
    log::ErrorDepth(loc, Sprintf("Uploading error to Tallisca: %s", stacked.Message()));
  }
  return ReportErrorWithoutStackDepthContext(Context::Background(), stacked);
}

void ReportErrorOnce(absl::once_flag& once, const Error& err, SourceLoc loc) {
  ReportErrorOnceContext(Context::Background(), once, err, loc);
}

void ReportErrorOnceContext(const Context& ctx, absl::once_flag& once, const Error& err,
                            SourceLoc loc) {
  Error stacked = errors::WithStackDepth(err, 1, loc);
  absl::call_once(once, [&] { (void)ReportErrorWithoutStackDepthContext(ctx, stacked); });
}

Error WrapWithConnectCode(Error err, Code code) {
  if (!err) return err;
  return MakeError<WithConnectCode>(std::move(err), code);
}

Error WrapWithEventID(Error err, std::optional<EventID> id) {
  if (!err) return err;
  return MakeError<WithEventID>(std::move(err), std::move(id));
}

Error WrapWithUserMessage(Error err, std::string msg) {
  return MakeError<WithUserMessage>(std::move(err), std::move(msg));
}

Error WrapWithSha(Error err, std::string sha) {
  return MakeError<WithSha>(std::move(err), std::move(sha));
}

Error WrapWithTags(Error err, std::span<const std::string> tags) {
  if (!err) return err;
  if (tags.size() % 2 != 0) {
    (void)ReportError(errors::Newf("invalid number of tags"));
    tags = tags.first(tags.size() - 1);
  }
  std::map<std::string, std::string> m;
  for (size_t i = 0; i < tags.size(); i += 2) m[tags[i]] = tags[i + 1];
  return MakeError<WithTags>(std::move(err), std::move(m));
}

Error WrapWithLocalErrorID(Error err, std::string id) {
  if (!err || id.empty()) return err;
  const std::string tags[] = {"error_id", id};
  return WrapWithTags(MakeError<WithLocalErrorID>(std::move(err), std::move(id)), tags);
}

Error UnredactError(Error err, SourceLoc loc) {
  if (!err) return err;
  const std::string msg = err.Message();
  // The stack starts at the caller of the function that called us.
  return errors::WithStackDepth(errors::Wrapf(std::move(err), "%s", errors::Safe(msg)), 1, loc);
}

Code GetErrorCode(const Error& err) {
  if (!err) PanicNow("GetErrorCode called on nil error");
  std::optional<Code> found;
  ForEachLayer(err, [&](const Error& e) {
    if (const auto* w = LayerAs<WithConnectCode>(e)) {
      found = w->code;
      return false;
    }
    if (const auto* c = LayerAs<ConnectError>(e)) {
      found = c->code();
      return false;
    }
    if (const auto* g = LayerAs<GRPCStatusProvider>(e)) {
      std::optional<RPCStatus> st = g->GRPCStatus();
      found = st ? st->code : Code::kOk;
      return false;
    }
    // A process status carried by this layer or anything it wraps.
    if (const Statuser* s = As<Statuser>(e)) {
      if (status::Status st = s->GetStatus(); !st.ok()) {
        found = st.CanonicalCode();
        return false;
      }
    }
    if (Canceled == e || e.node()->Is(*Canceled.node())) {
      found = Code::kCanceled;
      return false;
    }
    if (DeadlineExceeded == e || e.node()->Is(*DeadlineExceeded.node())) {
      found = Code::kDeadlineExceeded;
      return false;
    }
    return true;
  });
  return found.value_or(Code::kUnknown);
}

std::string GetUserMessage(const Error& err) {
  std::vector<std::string> parts;
  ForEachLayer(err, [&](const Error& e) {
    if (const auto* w = LayerAs<WithUserMessage>(e)) {
      parts.push_back(w->msg);
      return true;
    }
    if (const auto* w = LayerAs<AsUserMessage>(e)) {
      parts.push_back(w->cause().Message());
      return false;
    }
    return true;
  });
  if (!parts.empty()) {
    std::string out = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) out.append(": ").append(parts[i]);
    return out;
  }
  if (Is(err, Canceled)) return "context canceled";
  if (Is(err, DeadlineExceeded)) return "context deadline exceeded";
  return "";
}

Severity GetSeverity(const Error& err) {
  std::optional<Severity> s;
  ForEachLayer(err, [&](const Error& e) {
    if (const auto* w = LayerAs<WithSeverity>(e)) {
      s = w->severity;
      return false;
    }
    return true;
  });
  return s.value_or(Severity(kDefaultSeverity));
}

std::vector<std::string> CollectTraceIDsFromError(const Error& err) {
  std::vector<std::string> ids;
  ForEachLayer(err, [&](const Error& e) {
    if (const auto* p = LayerAs<TraceIDsProvider>(e)) {
      for (std::string& id : p->GetTraceIDs()) ids.push_back(std::move(id));
    } else if (const auto* q = LayerAs<TraceIDProvider>(e)) {
      if (std::string id = q->GetTraceID(); !id.empty()) ids.push_back(std::move(id));
    }
    return true;
  });
  return ids;
}

bool HasEventID(const Error& err) {
  bool has = false;
  ForEachLayer(err, [&](const Error& e) {
    if (const auto* w = LayerAs<WithEventID>(e); w != nullptr && w->event_id_) has = true;
    return !has;
  });
  return has;
}

bool ErrIsDevAccount(const Error& err) {
  bool dev = false;
  ForEachLayer(err, [&](const Error& e) {
    if (const auto* w = LayerAs<WithUserSegment>(e); w != nullptr && w->dev) dev = true;
    return !dev;
  });
  return dev;
}

std::string FormatErrorID(std::string_view prefix, int64_t number, std::string_view suffix) {
  if (prefix.empty()) return "";
  if (suffix.empty() || suffix == "0") return Sprintf("%s-%d", prefix, number);
  return Sprintf("%s-%d-%s", prefix, number, suffix);
}

}  // namespace hov::errorreport
