#include "utils/telemetryutil/phase_latency_recorder.h"

#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/strings/numbers.h"
#include "absl/synchronization/mutex.h"
#include "base/log/log.h"
#include "base/task/task.h"

namespace hov::telemetryutil {

struct PhaseLatencyRecorder::State {
  explicit State(Clock& c) : clock(c), start(c.Now()), last_lap(start) {}

  absl::Duration Elapsed() const { return clock.Now() - start; }

  void AddCount(const std::string& name, int64_t n) {
    absl::MutexLock l(&mu);
    std::string& v = dims[name];
    int64_t cur = 0;
    if (!absl::SimpleAtoi(v, &cur)) cur = 0;
    v = std::to_string(cur + n);
  }

  // The stopwatch: started when the recorder is made; Mark laps it.
  Clock& clock;
  const absl::Time start;
  absl::Time last_lap;
  std::map<std::string, std::string> latencies;  // owned by the marking task
  absl::Mutex mu;
  std::map<std::string, std::string> dims ABSL_GUARDED_BY(mu);
};

PhaseLatencyRecorder NewPhaseLatencyRecorder() { return NewPhaseLatencyRecorderWithClock(RealClock()); }

PhaseLatencyRecorder NewPhaseLatencyRecorderWithClock(Clock& clock) {
  PhaseLatencyRecorder r;
  r.state_ = std::make_shared<PhaseLatencyRecorder::State>(clock);
  return r;
}

void PhaseLatencyRecorder::Mark(const std::string& phase) const {
  if (!state_) return;
  const absl::Time now = state_->clock.Now();
  state_->latencies[phase] = std::to_string(absl::ToInt64Milliseconds(now - state_->last_lap));
  state_->last_lap = now;
}

void PhaseLatencyRecorder::SetDimension(const std::string& name, std::string value) const {
  if (!state_) return;
  absl::MutexLock l(&state_->mu);
  state_->dims[name] = std::move(value);
}

void PhaseLatencyRecorder::SetCount(const std::string& name, int64_t n) const {
  SetDimension(name, std::to_string(n));
}

void PhaseLatencyRecorder::AddCount(const std::string& name, int64_t n) const {
  if (!state_) return;
  state_->AddCount(name, n);
}

void PhaseLatencyRecorder::AddDuration(const std::string& name, absl::Duration d) const {
  AddCount(name, absl::ToInt64Milliseconds(d));
}

std::function<void()> PhaseLatencyRecorder::StartSubphase(const std::string& name) const {
  if (!state_) return [] {};
  const absl::Duration began = state_->Elapsed();
  return [state = state_, name, began] {
    state->AddCount(name, absl::ToInt64Milliseconds(state->Elapsed() - began));
  };
}

void PhaseLatencyRecorder::Emit(const Context& ctx, std::shared_ptr<EventRecorder> recorder,
                                const std::string& event_name,
                                const std::map<std::string, std::string>& extra) const {
  if (!state_ || recorder == nullptr) return;
  std::map<std::string, std::string> event;
  {
    absl::MutexLock l(&state_->mu);
    event = state_->dims;
  }
  for (const auto& [k, v] : state_->latencies) event[k] = v;
  event["total_latency_ms"] = std::to_string(absl::ToInt64Milliseconds(state_->Elapsed()));
  for (const auto& [k, v] : extra) event[k] = v;
  log::InfoContextf(ctx, "%s latency breakdown: %v", event_name, event);
  // The caller's cancellation must not stop the upload, but its values (tags) travel along.
  task::Go([ctx = WithoutCancel(ctx), recorder = std::move(recorder), event_name,
            event = std::move(event)] {
    if (Error err = recorder->RecordEvent(ctx, event_name, event)) {
      log::ErrorContextf(ctx, "Failed to record %s latency telemetry: %v", event_name, err);
    }
  });
}

}  // namespace hov::telemetryutil
