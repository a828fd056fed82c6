#include "base/logsink/stderr_sink.h"

#include "base/velmar/velmar.h"

namespace hov::logsink {

StderrSettings& StderrFlags() {
  static StderrSettings* s = new StderrSettings();
  return *s;
}

std::shared_ptr<StderrSink> DefaultStderrSink() {
  static auto* sink = new std::shared_ptr<StderrSink>(std::make_shared<StderrSink>());
  return *sink;
}

bool StderrSink::Enabled(const Meta& meta) {
  StderrSettings& f = StderrFlags();
  if (!velmar::InitDone() || f.logtostderr.load(std::memory_order_relaxed) ||
      f.alsologtostderr.load(std::memory_order_relaxed)) {
    return true;
  }
  return static_cast<int32_t>(meta.Severity) >= f.stderrthreshold.load(std::memory_order_relaxed);
}

std::pair<int, Error> StderrSink::Emit(const Meta& meta, std::string_view line) {
  io::FdWriter fd2(2);
  io::Writer& w = w_ != nullptr ? *w_ : static_cast<io::Writer&>(fd2);
  absl::MutexLock lock(&mu_);
  int total = 0;
  if (!velmar::InitDone()) {
    auto prefix = w.Write(kLoggingBeforeInitPrefix);
    if (prefix.ok()) total += static_cast<int>(*prefix);
  }
  auto n = w.Write(line);
  if (!n.ok()) return {total, n.error()};
  return {total + static_cast<int>(*n), Error()};
}

}  // namespace hov::logsink
