#include "utils/logbuffer/log_manager.h"

namespace hov::logbuffer {

bool LogManager::Enabled(const logsink::Meta&) { return true; }

std::pair<int, Error> LogManager::Emit(const logsink::Meta&, std::string_view line) {
  absl::MutexLock lock(&mu_);
  std::string& slot = log_buffer_[next_];
  // assign() reuses the slot's capacity, so a warm ring stores lines without allocating.
  if (line.size() <= kMaxLineBytes) {
    slot.assign(line);
  } else {
    slot.assign(line.substr(0, kKeepBytes));
    slot.append(kTruncationMarker);
    slot.append(line.substr(line.size() - kKeepBytes));
  }
  next_ = (next_ + 1) % kCapacity;
  if (filled_ < kCapacity) ++filled_;
  return {static_cast<int>(line.size()), Error()};
}

std::vector<std::string> LogManager::GetLogs() const {
  absl::ReaderMutexLock lock(&mu_);
  std::vector<std::string> out;
  out.reserve(filled_);
  const size_t start = filled_ < kCapacity ? 0 : next_;
  for (size_t i = 0; i < filled_; ++i) out.push_back(log_buffer_[(start + i) % kCapacity]);
  return out;
}

std::shared_ptr<LogManager> NewLogManager() { return std::make_shared<LogManager>(); }

}  // namespace hov::logbuffer
