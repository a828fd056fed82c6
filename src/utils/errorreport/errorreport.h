// Attaching user-facing and reporting facts to errors, and reporting errors.
//
// Facts travel as wrapper layers in an error's cause chain (see wrappers.h); the queries here
// walk the chain. Reports are logged, get an event id, and are handed to the process-wide
// reporter on a task of their own under a context that suppresses reporting, so reporting never
// recurses and the caller never waits for an upload.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/base/call_once.h"
#include "base/hook/hook.h"
#include "base/context/context.h"
#include "base/errors/codes.h"
#include "base/errors/errors.h"

namespace hov::errorreport {

using SourceLoc = std::source_location;

// The id under which one report was filed.
using EventID = std::string;
using Severity = std::string;

inline constexpr std::string_view kDefaultSeverity = "MEDIUM";
// The stack dump in a report is cut to this many bytes.
inline constexpr size_t kMaxStackBytes = 8192;

// The record handed to the reporter.
struct ErrorDetails {
  std::string ID;
  std::string ErrorType;  // left empty here; the reporter substitutes its own default
  std::string Msg;
  std::string Stacktrace;
  std::vector<std::string> TraceIDs;  // outermost layer first
  errorreport::Severity Severity;
};

// The result is ignored.
using ErrorReporter = std::function<Error(const Context&, const ErrorDetails&)>;

// Logs (at error severity, attributed to the caller's line) and reports. Absent errors,
// suppressed contexts and errors wrapping the cancellation sentinel give no id and log nothing.
std::optional<EventID> ReportErrorContext(const Context& ctx, const Error& err,
                                          SourceLoc loc = SourceLoc::current());
// Reports under a background context; logs the uploading line only at verbosity 1.
std::optional<EventID> ReportError(const Error& err, SourceLoc loc = SourceLoc::current());
// The core of the others: no stack layer added, nothing logged.
std::optional<EventID> ReportErrorWithoutStackDepthContext(const Context& ctx, const Error& err);
// Report at most once per guard. The stack layer is taken at the call.
void ReportErrorOnce(absl::once_flag& once, const Error& err,
                     SourceLoc loc = SourceLoc::current());
void ReportErrorOnceContext(const Context& ctx, absl::once_flag& once, const Error& err,
                            SourceLoc loc = SourceLoc::current());

Context WithSuppressReporting(const Context& ctx);
bool IsReportingSuppressed(const Context& ctx);

// Installs the reporter atomically until the restorer goes. An empty function removes it.
HookRestorer ReplaceGlobalErrorReporter(ErrorReporter reporter);
// Null when none was set.
std::shared_ptr<const ErrorReporter> GetGlobalErrorReporter();

// Each adds one layer; absent errors stay absent.
Error WrapWithConnectCode(Error err, Code code);
Error WrapWithEventID(Error err, std::optional<EventID> id);
Error WrapWithUserMessage(Error err, std::string msg);
Error WrapWithSha(Error err, std::string sha);
// Texts read as key, value pairs; an odd count is reported and the last text ignored.
Error WrapWithTags(Error err, std::span<const std::string> tags);
// Adds the id and the tag "error_id" = id; returns err unchanged when absent or id is empty.
Error WrapWithLocalErrorID(Error err, std::string id);
// Makes the error's own message show unredacted in reports: "<msg>: <msg>".
Error UnredactError(Error err, SourceLoc loc = SourceLoc::current());

// The RPC code of the chain; Code::kUnknown when none. Panics on an absent error.
Code GetErrorCode(const Error& err);
// The user messages of the chain joined by ": ", or the context error texts, or "".
std::string GetUserMessage(const Error& err);
Severity GetSeverity(const Error& err);
std::vector<std::string> CollectTraceIDsFromError(const Error& err);
bool HasEventID(const Error& err);
bool ErrIsDevAccount(const Error& err);

// "prefix-number" or "prefix-number-suffix" (suffix "" and "0" are left out); "" for no prefix.
std::string FormatErrorID(std::string_view prefix, int64_t number, std::string_view suffix);

// A new local error id: a random version-4 UUID as 32 lower-case hex digits.
std::string NewLocalErrorID();

}  // namespace hov::errorreport
