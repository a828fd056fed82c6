// The standard-error text sink and the three settings that steer it.
#pragma once

#include <atomic>
#include <memory>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "base/io/io.h"
#include "base/logsink/logsink.h"

namespace hov::logsink {

// Values of the "logtostderr", "alsologtostderr" and "stderrthreshold" flags. They live here
// because the standard-error sink reads them on every record; the logger declares the flags
// over this storage.
struct StderrSettings {
  std::atomic<bool> logtostderr{false};
  std::atomic<bool> alsologtostderr{false};
  std::atomic<int32_t> stderrthreshold{static_cast<int32_t>(Severity::kError)};
};
StderrSettings& StderrFlags();

// Written before every line while the initialisation mark is unset, so such lines stand out.
inline constexpr std::string_view kLoggingBeforeInitPrefix = "ERROR: logging before velmar.Init: ";

class StderrSink : public Text {
 public:
  // With no writer, each write goes to the process's current descriptor 2.
  explicit StderrSink(io::Writer* w = nullptr) : w_(w) {}

  std::pair<int, Error> Emit(const Meta& meta, std::string_view line) override;
  bool Enabled(const Meta& meta) override;

 private:
  absl::Mutex mu_;
  io::Writer* const w_;
};

// The process-wide instance, first in the initial sink list.
std::shared_ptr<StderrSink> DefaultStderrSink();

}  // namespace hov::logsink
