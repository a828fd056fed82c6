// Pieces of the logger shared between its source files and reachable from its tests.
#pragma once

#include <cstdint>
#include <string>

#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/hook/hook.h"
#include "base/logsink/severity.h"

namespace hov::log {

// Runs the module's start-up (flags, environment, sinks, exit hook) once. Called from a static
// initialiser and again, cheaply, by every record, so records from other static initialisers
// that run earlier still find the logger set up.
void EnsureStarted();

// Flush handlers (within 10 s, unless a flush is already running or the at-exit flush has been
// claimed), then SIGABRT to the calling thread. If the process survives that, an ERROR record,
// every task's stack on standard error, and exit status 2.
[[noreturn]] void FlushAndAbort();

// Sends SIGABRT to the calling thread; returns only if the thread survived it.
Error AbortProcess();

// The at-exit flush: runs it when no flush is running and this caller wins the claim.
void FlushAtExit();

// The exit hook: the at-exit flush, or, when another task has it, a bounded wait for it.
void FlushVelmarExitFunction();

// Waits used by the exit hook (15 s each in production); tests shorten them.
struct ExitWaits {
  absl::Duration wait_for_flush = absl::Seconds(15);
  absl::Duration grace = absl::Seconds(15);
};
HookRestorer ReplaceExitWaitsForTesting(ExitWaits waits);

// Values read from the environment at start-up (exposed so tests can check and re-run them).
struct EnvSettings {
  uint64_t max_size_bytes = 200ull * 1024 * 1024;
};
const EnvSettings& Env();
HookRestorer ReplaceMaxSizeForTesting(uint64_t bytes);

// Parsers behind the environment variables; errors are the number parser's own.
Result<uint64_t> ParseMaxLogMB(std::string_view text);  // MiB, Go-style base prefixes
Result<logsink::Severity> ParseSeverityFlag(std::string_view text);

// Reads VELMAR_MAX_LOG_MB, VELMAR_LOGTOSTDERR, VELMAR_ALSOLOGTOSTDERR and
// VELMAR_STDERRTHRESHOLD as start-up does, applying them; invalid values end the process with
// the start-up messages and statuses.
void ReadEnvironmentForTesting();

}  // namespace hov::log
