// Progress lines with decorations carried by the context: header fragments, argument
// scrubbers, loggers attached to a context, and quieting of the process log for a context.
//
// The decorations travel into detached tasks: this module registers preserve functions for its
// context keys with the detach registry while the process starts.
#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <span>
#include <string>

#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/strfmt/strfmt.h"

namespace hov::ctxlog {

// What a context-carried logger receives for one line.
struct LogInfo {
  absl::Time Time;
  std::string Severity;
  std::string File;
  int Line = 0;
  std::string RawMessage;  // the formatted message
  std::string Message;     // header followed by the message
  Context current_context;
  int Depth = 0;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Log(const LogInfo& info) = 0;
};

// Attaches a logger to the context's chain (it receives lines before those attached earlier).
Context WithLogger(const Context& ctx, std::shared_ptr<Logger> logger);
// With quiet set, lines for the context skip the process log (attached loggers still get them).
Context WithQuieting(const Context& ctx, bool quiet);

// Header fragments (joined inside "[" "] " before each line) and argument scrubbers; registered
// while the process starts. A scrubber returns the argument to print in place of the given one;
// what it returns must stay valid until the line is written.
using HeaderFragment = std::function<std::string(const Context&)>;
using Scrubber = std::function<strfmt::FmtArg(const strfmt::FmtArg&)>;
void RegisterHeaderFragment(HeaderFragment fn);
void RegisterScrubber(Scrubber fn);

// Writes one INFO line attributed to the code at `loc`. With `verbose`, the process-log line is
// written only when verbosity 0 is enabled for that code, and marked verbose.
void InfoDepthfV(const Context& ctx, const std::source_location& loc, bool verbose,
                 std::string_view format, std::span<const strfmt::FmtArg> args);

template <class... A>
void InfoDepthf(const Context& ctx, const std::source_location& loc, bool verbose,
                strfmt::Format<A...> format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    InfoDepthfV(ctx, loc, verbose, format.get(), {});
  } else {
    const strfmt::FmtArg list[] = {strfmt::MakeArg<A>(args)...};
    InfoDepthfV(ctx, loc, verbose, format.get(), list);
  }
}

}  // namespace hov::ctxlog
