// Times one operation as a sequence of named phases plus named counts and text dimensions, then
// logs the breakdown and sends it as one telemetry event.
//
// A PhaseLatencyRecorder is a cheap handle. A default-constructed handle is "absent": every
// method then does nothing, so callers can make timing optional without branching.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/time/time.h"
#include "utils/telemetryutil/recorders.h"

namespace hov::telemetryutil {

class PhaseLatencyRecorder {
 public:
  PhaseLatencyRecorder() = default;  // absent

  bool present() const { return state_ != nullptr; }

  // Records the whole milliseconds since the previous Mark (or the start) under the phase and
  // starts the next lap. Phases are marked from one task, which also calls Emit.
  void Mark(const std::string& phase) const;

  // Dimensions may be set from any task.
  void SetDimension(const std::string& name, std::string value) const;
  void SetCount(const std::string& name, int64_t n) const;
  // Adds to the dimension read as a decimal integer (missing or not a number counts as 0).
  void AddCount(const std::string& name, int64_t n) const;
  void AddDuration(const std::string& name, absl::Duration d) const;

  // Returns a function that adds the time since this call to the dimension `name`; subphases of
  // one name accumulate.
  std::function<void()> StartSubphase(const std::string& name) const;

  // Logs "<event> latency breakdown: map[...]" and records the event on a detached task, without
  // waiting. Nothing happens when this recorder or the event recorder is absent.
  void Emit(const Context& ctx, std::shared_ptr<EventRecorder> recorder,
            const std::string& event_name, const std::map<std::string, std::string>& extra) const;

 private:
  struct State;
  friend PhaseLatencyRecorder NewPhaseLatencyRecorderWithClock(Clock& clock);
  std::shared_ptr<State> state_;
};

// A recorder on the real clock, started now.
PhaseLatencyRecorder NewPhaseLatencyRecorder();
// The same on a given clock (tests pass a FakeClock). The clock must outlive the recorder.
PhaseLatencyRecorder NewPhaseLatencyRecorderWithClock(Clock& clock);

}  // namespace hov::telemetryutil
