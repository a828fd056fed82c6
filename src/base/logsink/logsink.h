// What a log record is, the text sink interface, the process-wide list of text sinks and the
// dispatch that turns a record into the one line format every sink receives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/logsink/severity.h"
#include "base/strfmt/strfmt.h"

namespace hov {
class Context;
namespace stackdump {
struct Stack;
}
}  // namespace hov

namespace hov::logsink {

// Metadata of one record. A Meta is lent to the sinks for one dispatch and reused afterwards:
// a sink that needs any of it later must copy it (File points into static storage only for
// records from the logger; other producers may pass shorter-lived text).
struct Meta {
  const hov::Context* Context = nullptr;  // the context of a *Context* entry point, else none
  absl::Time Time;                        // record time, printed in the local zone
  std::string_view File = "???";          // full recorded source path of the call site
  int Line = 1;
  int Depth = 0;                          // frames between the dispatch and the call site
  logsink::Severity Severity = logsink::Severity::kInfo;
  bool Verbose = false;                   // written through a V(level) value
  int64_t Thread = 0;                     // id of the task that logged
  const stackdump::Stack* Stack = nullptr;  // the logger leaves it empty
};

// A destination for formatted lines. Enabled is asked before anything is formatted; Emit gets
// the same line bytes (ending in '\n') for every enabled sink.
class Text {
 public:
  virtual ~Text() = default;
  virtual std::pair<int, Error> Emit(const Meta& meta, std::string_view line) = 0;
  virtual bool Enabled(const Meta& meta) = 0;
};

using TextSinkList = std::vector<std::shared_ptr<Text>>;

// The current list. Readers see either the old or the new list of a concurrent change, never a
// mixture; the snapshot stays valid for as long as it is held.
std::shared_ptr<const TextSinkList> TextSinks();

// Replaces the whole list and returns the previous one (so callers can put it back later).
std::shared_ptr<const TextSinkList> ReplaceTextSinks(TextSinkList sinks);

// Appends one sink to the end of the list.
void AppendTextSink(std::shared_ptr<Text> sink);

// Longest line before the newline; a line is therefore at most kMaxLineLength + 1 bytes.
inline constexpr size_t kMaxLineLength = 14999;

// Appends "[IWEF]mmdd hh:mm:ss.uuuuuu threadid file:line] " for `meta` to `out`.
void AppendHeader(const Meta& meta, std::string& out);

// Appends the header and the message written by `message`, cuts the result to kMaxLineLength
// bytes and makes it end in exactly one added newline when it did not end in one.
void FormatLine(const Meta& meta, absl::FunctionRef<void(std::string&)> message,
                std::string& out);

// Dispatches one record: adds one to meta.Depth, asks every sink of the list whether it wants
// the record, formats only when one does, and emits the same bytes to each enabled sink in list
// order. The count is the largest any sink returned; the error is the first in sink order.
std::pair<int, Error> Dispatch(Meta& meta, absl::FunctionRef<void(std::string&)> message);

// Printf-style dispatch with a runtime format (the logger checks formats at its own call sites).
std::pair<int, Error> PrintfV(Meta& meta, std::string_view format,
                              std::span<const FmtArg> args);

template <class... A>
std::pair<int, Error> Printf(Meta& meta, Format<A...> format, const A&... args) {
  return Dispatch(meta, [&](std::string& out) { strfmt::Append<A...>(out, format, args...); });
}

}  // namespace hov::logsink
