// An in-memory ring of the most recent log lines, so a diagnostics request can return them
// without reading log files. It is an ordinary text sink: start-up code appends it to the
// logger's sink list and it receives every formatted line.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "base/errors/errors.h"
#include "base/logsink/logsink.h"

namespace hov::logbuffer {

class LogManager : public logsink::Text {
 public:
  static constexpr size_t kCapacity = 500;
  // Lines longer than this keep only their head and tail around kTruncationMarker.
  static constexpr size_t kMaxLineBytes = 400;
  static constexpr size_t kKeepBytes = 200;
  static constexpr std::string_view kTruncationMarker = "(truncated...)";

  LogManager() = default;

  // Always true: the buffer wants every record the logger writes.
  bool Enabled(const logsink::Meta& meta) override;
  // Stores the line in the oldest slot; reports the full line length as written.
  std::pair<int, Error> Emit(const logsink::Meta& meta, std::string_view line) override;

  // The stored lines, oldest first.
  std::vector<std::string> GetLogs() const;

 private:
  mutable absl::Mutex mu_;
  // Slots [0, filled_) hold lines; next_ is the slot to overwrite next, which once the ring is
  // full is also the oldest line.
  std::array<std::string, kCapacity> log_buffer_ ABSL_GUARDED_BY(mu_);
  size_t next_ ABSL_GUARDED_BY(mu_) = 0;
  size_t filled_ ABSL_GUARDED_BY(mu_) = 0;
};

std::shared_ptr<LogManager> NewLogManager();

}  // namespace hov::logbuffer
