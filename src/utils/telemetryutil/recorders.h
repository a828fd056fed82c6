// The narrow views of the telemetry client that most callers take, and the plain records that
// several telemetry methods carry.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"

namespace hov::telemetryutil {

// One verdict of a safety monitor.
struct MonitorSignalData {
  std::string Source;
  std::string ConversationID;
  std::string TrajectoryID;
  std::string ExecutionID;
  int StepIndex = 0;
  absl::Time Timestamp;
  bool Triggered = false;
  std::string Reason;
  double Severity = 0;
  std::string tool_call_name;
  double duration_ms = 0;
  std::map<std::string, std::string> Metrics;
  bool Skipped = false;
};

// One event of the remote-control connection.
struct RemoteControlEventData {
  std::string EventType;
  std::string instance_id;
  std::string protocol_version;
  std::string client_version;
  int64_t duration_ms = 0;
  std::string disconnect_reason;
  int32_t reconnect_attempt = 0;
  std::string error_category;
};

// The one telemetry operation most recorders need. Every telemetry client offers it.
class EventRecorder {
 public:
  virtual ~EventRecorder() = default;
  virtual Error RecordEvent(const Context& ctx, const std::string& event_name,
                            const std::map<std::string, std::string>& data) = 0;
};

class MonitorSignalRecorder {
 public:
  virtual ~MonitorSignalRecorder() = default;
  virtual Error RecordMonitorSignal(const Context& ctx, const MonitorSignalData& data) = 0;
};

}  // namespace hov::telemetryutil
