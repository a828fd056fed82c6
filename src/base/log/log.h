// The process-wide levelled logger: printf-style records at INFO, WARNING, ERROR and FATAL,
// verbose records gated by V(level) (raised per source file with "vmodule"), stack dumps at
// "log_backtrace_at" points, and the fatal path that flushes and aborts.
//
//   log::Infof("listening on %s", addr);
//   if (log::V(2)) log::Infof("details: %v", x);       // or: log::V(2).Infof(...)
//   log::Fatalf("cannot continue: %v", err);           // never returns
//
// A function that logs on behalf of its caller takes `log::SourceLoc loc = SourceLoc::current()`
// and passes it to the Depth forms, which attribute the record to that location.
#pragma once

#include <array>
#include <concepts>
#include <source_location>
#include <span>
#include <string_view>

#include "absl/time/time.h"
#include "base/hook/hook.h"
#include "base/log/vmodule.h"
#include "base/logsink/severity.h"
#include "base/strfmt/strfmt.h"

namespace hov {
class Context;
}

namespace hov::log {

using SourceLoc = std::source_location;
using logsink::Severity;

// A checked format plus the location of the call that supplied it.
template <class... A>
class BasicFormatLoc {
 public:
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  consteval BasicFormatLoc(const S& s, SourceLoc loc = SourceLoc::current())  // NOLINT
      : format_(s), loc_(loc) {}
  constexpr BasicFormatLoc(strfmt::RuntimeFormat r, SourceLoc loc = SourceLoc::current())  // NOLINT
      : format_(r), loc_(loc) {}

  constexpr std::string_view get() const { return format_.get(); }
  constexpr const SourceLoc& loc() const { return loc_; }

 private:
  strfmt::BasicFormat<A...> format_;
  SourceLoc loc_;
};
template <class... A>
using FormatLoc = BasicFormatLoc<std::type_identity_t<A>...>;

// A context plus the location of the call that passed it (for print-style context forms).
class ContextLoc {
 public:
  ContextLoc(const Context& ctx, SourceLoc loc = SourceLoc::current())  // NOLINT
      : ctx_(ctx), loc_(loc) {}
  const Context& ctx() const { return ctx_; }
  const SourceLoc& loc() const { return loc_; }

 private:
  const Context& ctx_;
  SourceLoc loc_;
};

namespace internal {

struct Site {
  const Context* ctx;
  const char* file;
  int line;
};
inline Site At(const SourceLoc& loc, const Context* ctx = nullptr) {
  return Site{ctx, loc.file_name(), static_cast<int>(loc.line())};
}

// Builds and dispatches one record.
void Logf(const Site& site, Severity sev, bool verbose, std::string_view format,
          std::span<const strfmt::FmtArg> args);
// FATAL record with the caller's stack, flush, SIGABRT to the calling thread.
[[noreturn]] void Fatalf(const Site& site, std::string_view format,
                         std::span<const strfmt::FmtArg> args);
// FATAL record without a stack, then exit status 1 through the exit hooks.
[[noreturn]] void Exitf(const Site& site, std::string_view format,
                        std::span<const strfmt::FmtArg> args);

// The format of the print-style forms: "%v" per argument, with a space between two arguments
// only when neither is a string.
std::string DefaultFormat(std::span<const bool> is_string);

template <class T>
inline constexpr bool kIsString = strfmt::KindOf<T>() == strfmt::ArgKind::kString;

template <class... A>
std::string PrintFormat() {
  if constexpr (sizeof...(A) == 0) {
    return std::string();
  } else {
    static constexpr bool kinds[] = {kIsString<A>...};
    return DefaultFormat(kinds);
  }
}

template <class... A>
std::array<strfmt::FmtArg, sizeof...(A)> Args(const A&... a) {
  return {strfmt::MakeArg<A>(a)...};
}

}  // namespace internal

#define HOV_LOG_DEFINE_SEVERITY_(Name, Sev)                                                   \
  template <class... A>                                                                       \
  void Name##f(FormatLoc<A...> f, const A&... a) {                                            \
    internal::Logf(internal::At(f.loc()), Sev, false, f.get(), internal::Args(a...));         \
  }                                                                                           \
  template <class... A>                                                                       \
  void Name##Contextf(const Context& ctx, FormatLoc<A...> f, const A&... a) {                 \
    internal::Logf(internal::At(f.loc(), &ctx), Sev, false, f.get(), internal::Args(a...));   \
  }                                                                                           \
  template <class... A>                                                                       \
  void Name##Depth(const SourceLoc& at, const A&... a) {                                      \
    internal::Logf(internal::At(at), Sev, false, internal::PrintFormat<A...>(),               \
                   internal::Args(a...));                                                     \
  }                                                                                           \
  template <class... A>                                                                       \
  void Name##ContextDepth(const Context& ctx, const SourceLoc& at, const A&... a) {           \
    internal::Logf(internal::At(at, &ctx), Sev, false, internal::PrintFormat<A...>(),         \
                   internal::Args(a...));                                                     \
  }

HOV_LOG_DEFINE_SEVERITY_(Info, Severity::kInfo)
HOV_LOG_DEFINE_SEVERITY_(Warning, Severity::kWarning)
HOV_LOG_DEFINE_SEVERITY_(Error, Severity::kError)
#undef HOV_LOG_DEFINE_SEVERITY_

template <class... A>
[[noreturn]] void Fatalf(FormatLoc<A...> f, const A&... a) {
  internal::Fatalf(internal::At(f.loc()), f.get(), internal::Args(a...));
}
template <class... A>
[[noreturn]] void FatalDepth(const SourceLoc& at, const A&... a) {
  internal::Fatalf(internal::At(at), internal::PrintFormat<A...>(), internal::Args(a...));
}
template <class... A>
[[noreturn]] void FatalContext(ContextLoc ctx, const A&... a) {
  internal::Fatalf(internal::At(ctx.loc(), &ctx.ctx()), internal::PrintFormat<A...>(),
                   internal::Args(a...));
}
template <class... A>
[[noreturn]] void FatalContextDepth(const Context& ctx, const SourceLoc& at, const A&... a) {
  internal::Fatalf(internal::At(at, &ctx), internal::PrintFormat<A...>(), internal::Args(a...));
}

// FATAL record without a stack, then process exit with status 1 (exit hooks run).
template <class... A>
[[noreturn]] void Exitf(FormatLoc<A...> f, const A&... a) {
  internal::Exitf(internal::At(f.loc()), f.get(), internal::Args(a...));
}

// The result of V: its methods log (at INFO, marked verbose) only when it is true.
class Verbose {
 public:
  constexpr explicit Verbose(bool on) : on_(on) {}
  constexpr explicit operator bool() const { return on_; }

  template <class... A>
  void Infof(FormatLoc<A...> f, const A&... a) const {
    if (on_) {
      internal::Logf(internal::At(f.loc()), Severity::kInfo, true, f.get(),
                     internal::Args(a...));
    }
  }
  template <class... A>
  void InfoContextf(const Context& ctx, FormatLoc<A...> f, const A&... a) const {
    if (on_) {
      internal::Logf(internal::At(f.loc(), &ctx), Severity::kInfo, true, f.get(),
                     internal::Args(a...));
    }
  }
  template <class... A>
  void InfoDepth(const SourceLoc& at, const A&... a) const {
    if (on_) {
      internal::Logf(internal::At(at), Severity::kInfo, true, internal::PrintFormat<A...>(),
                     internal::Args(a...));
    }
  }

 private:
  bool on_;
};

// Whether verbose records at `level` are enabled for the calling source file. Without per-file
// rules this is one atomic load and a comparison.
inline Verbose V(Level level, SourceLoc loc = SourceLoc::current()) {
  if (internal::g_module_length.load(std::memory_order_relaxed) == 0) {
    return Verbose(internal::g_v.load(std::memory_order_relaxed) >= level);
  }
  return Verbose(VEnabledSlow(level, loc.file_name(), loc.line()));
}

// Declares the logging flags and installs the default sinks and the exit hook. Runs by itself
// at static initialisation when the module is linked; an entry point that must have the
// logging flags registered before parsing (and no log call of its own yet) calls it to make
// sure the module is linked in. Cheap after the first call; starts no thread, opens no file.
void EnsureStarted();

// The clock every record time and time-based logging decision reads. Tests replace it (an empty
// function stands for the real clock) until the restorer goes.
using ClockFn = std::function<absl::Time()>;
HookRestorer ReplaceClock(ClockFn fn);
absl::Time Now();

}  // namespace hov::log
