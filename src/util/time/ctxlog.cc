#include "util/time/ctxlog.h"

#include <vector>

#include "absl/synchronization/mutex.h"
#include "base/log/log.h"
#include "context/detach/detach.h"

namespace hov::ctxlog {
namespace {

// One entry of the chain of attached loggers; each points to the one attached before it.
struct LoggerChain {
  std::shared_ptr<Logger> logger;
  std::shared_ptr<const LoggerChain> parent;
};
// The value stored in contexts: the most recently attached entry.
struct LoggerChainRef {
  std::shared_ptr<const LoggerChain> head;
  std::string String() const { return "ctxlog.loggerChain"; }
  std::string GoString() const { return "&ctxlog.loggerChain{...}"; }
};
// Lines for one context tracked together (reserved for callers that group lines).
struct LogTracking {
  std::string id;
  std::string String() const { return id; }
  std::string GoString() const { return "ctxlog.logTracking{id:\"" + id + "\"}"; }
};

inline constexpr ContextKey<LoggerChainRef> kCustomLoggerContext("ctxlog.customLoggerContext");
inline constexpr ContextKey<LogTracking> kLogTrackingContext("ctxlog.logTrackingContext");
inline constexpr ContextKey<bool> kLogQuietingContext("ctxlog.logQuietingContext");

struct Registrations {
  absl::Mutex mu;
  std::vector<HeaderFragment> headers ABSL_GUARDED_BY(mu);
  std::vector<Scrubber> scrubbers ABSL_GUARDED_BY(mu);
};

Registrations& Regs() {
  static Registrations& r = *new Registrations;
  return r;
}

// Detached tasks keep the logging decorations of the context that started them.
[[maybe_unused]] const bool kPreserved = [] {
  detach::RegisterPreserveFunc(kCustomLoggerContext, detach::KeepValue<LoggerChainRef>());
  detach::RegisterPreserveFunc(kLogTrackingContext, detach::KeepValue<LogTracking>());
  detach::RegisterPreserveFunc(kLogQuietingContext, detach::KeepValue<bool>());
  return true;
}();

}  // namespace

Context WithLogger(const Context& ctx, std::shared_ptr<Logger> logger) {
  std::shared_ptr<const LoggerChain> parent;
  if (const auto* chain = ctx.Value(kCustomLoggerContext)) parent = chain->head;
  return WithValue(ctx, kCustomLoggerContext,
                   LoggerChainRef{std::make_shared<const LoggerChain>(
                       LoggerChain{std::move(logger), std::move(parent)})});
}

Context WithQuieting(const Context& ctx, bool quiet) {
  return WithValue(ctx, kLogQuietingContext, quiet);
}

void RegisterHeaderFragment(HeaderFragment fn) {
  absl::MutexLock lock(&Regs().mu);
  Regs().headers.push_back(std::move(fn));
}

void RegisterScrubber(Scrubber fn) {
  absl::MutexLock lock(&Regs().mu);
  Regs().scrubbers.push_back(std::move(fn));
}

void InfoDepthfV(const Context& ctx, const std::source_location& loc, bool verbose,
                 std::string_view format, std::span<const strfmt::FmtArg> args) {
  std::string header;
  std::vector<strfmt::FmtArg> list;
  list.reserve(args.size() + 1);
  {
    Registrations& regs = Regs();
    absl::MutexLock lock(&regs.mu);
    for (const HeaderFragment& h : regs.headers) {
      std::string part = h(ctx);
      if (part.empty()) continue;
      header += header.empty() ? "[" : " ";
      header += part;
    }
    if (!header.empty()) header += "] ";
    list.push_back(strfmt::MakeArg<std::string>(header));
    for (const strfmt::FmtArg& a : args) {
      strfmt::FmtArg scrubbed = a;
      for (const Scrubber& s : regs.scrubbers) scrubbed = s(scrubbed);
      list.push_back(scrubbed);
    }
  }
  std::string full_format = "%s";
  full_format += format;

  const bool* quiet = ctx.Value(kLogQuietingContext);
  if (quiet == nullptr || !*quiet) {
    if (!verbose || log::V(0, loc)) {
      log::internal::Logf(log::internal::At(loc, &ctx), log::Severity::kInfo, verbose,
                          full_format, list);
    }
  }
  const auto* chain = ctx.Value(kCustomLoggerContext);
  if (chain == nullptr || chain->head == nullptr) return;
  LogInfo info;
  info.Time = log::Now();
  info.Severity = "INFO";
  info.File = loc.file_name();
  info.Line = static_cast<int>(loc.line());
  info.RawMessage = SprintfV(format, std::span<const strfmt::FmtArg>(list).subspan(1));
  info.Message = header + info.RawMessage;
  info.current_context = ctx;
  info.Depth = 1;
  for (const LoggerChain* c = chain->head.get(); c != nullptr; c = c->parent.get()) {
    if (c->logger) c->logger->Log(info);
  }
}

}  // namespace hov::ctxlog
