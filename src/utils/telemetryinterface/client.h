// The interface through which every subsystem records telemetry, with the fan-out composite
// that the language server builds at start-up and the no-op client.
//
// The methods whose arguments are schema messages (feedback, command usage, completions,
// trajectories, steps, generator and execution metadata, battle mode, hook executions, input
// completions, read-URL content, state initialisation, segment analytics and events) join this
// interface together with those schemas.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/base/thread_annotations.h"
#include "absl/container/node_hash_map.h"
#include "absl/functional/function_ref.h"
#include "absl/synchronization/mutex.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "utils/telemetryutil/recorders.h"

namespace hov::telemetryinterface {

using StringMap = std::map<std::string, std::string>;

class Client : public telemetryutil::EventRecorder, public telemetryutil::MonitorSignalRecorder {
 public:
  virtual Error RecordAnalyticsEvent(const Context& ctx, const std::string& event_name,
                                     const StringMap& data) = 0;
  virtual Error RecordError(const Context& ctx, const std::string& error_type,
                            const std::string& message, const std::string& stack_trace) = 0;
  // RecordEvent and RecordMonitorSignal come from the recorder interfaces.
  virtual Error RecordObservabilityData(const Context& ctx, const std::string& name,
                                        const StringMap& a, const StringMap& b) = 0;
  virtual Error RecordRPCMetadata(const Context& ctx, const std::string& procedure, int32_t code,
                                  int64_t latency) = 0;
  virtual Error RecordRemoteControlEvent(const Context& ctx,
                                         const telemetryutil::RemoteControlEventData& data) = 0;
  virtual Error Shutdown() = 0;
};

// Records nothing and never fails.
class DummyTelemetryClient : public Client {
 public:
  Error RecordAnalyticsEvent(const Context&, const std::string&, const StringMap&) override;
  Error RecordError(const Context&, const std::string&, const std::string&,
                    const std::string&) override;
  Error RecordEvent(const Context&, const std::string&, const StringMap&) override;
  Error RecordMonitorSignal(const Context&, const telemetryutil::MonitorSignalData&) override;
  Error RecordObservabilityData(const Context&, const std::string&, const StringMap&,
                                const StringMap&) override;
  Error RecordRPCMetadata(const Context&, const std::string&, int32_t, int64_t) override;
  Error RecordRemoteControlEvent(const Context&,
                                 const telemetryutil::RemoteControlEventData&) override;
  Error Shutdown() override;
};

// Fans every call out to its members in the order they were added, on the caller's task.
// A member's error or panic never stops the fan-out; the caller gets all members' errors joined,
// and the first failure of each member type and method is also reported.
class CompositeTelemetryClient : public Client {
 public:
  CompositeTelemetryClient() = default;

  // Members are never removed. Safe during a running fan-out (which keeps its own copy).
  void AddClient(std::shared_ptr<Client> client);

  Error RecordAnalyticsEvent(const Context& ctx, const std::string& event_name,
                             const StringMap& data) override;
  Error RecordError(const Context& ctx, const std::string& error_type,
                    const std::string& message, const std::string& stack_trace) override;
  Error RecordEvent(const Context& ctx, const std::string& event_name,
                    const StringMap& data) override;
  Error RecordMonitorSignal(const Context& ctx,
                            const telemetryutil::MonitorSignalData& data) override;
  Error RecordObservabilityData(const Context& ctx, const std::string& name, const StringMap& a,
                                const StringMap& b) override;
  Error RecordRPCMetadata(const Context& ctx, const std::string& procedure, int32_t code,
                          int64_t latency) override;
  Error RecordRemoteControlEvent(const Context& ctx,
                                 const telemetryutil::RemoteControlEventData& data) override;
  Error Shutdown() override;

 private:
  using Call = absl::FunctionRef<Error(Client&)>;
  Error ForEach(const char* method, Call call);
  Error SafeCall(const char* method, Client& member, Call call);
  void ReportErrorOnce(const char* method, Client& member, const Error& err);

  absl::Mutex mu_;
  std::vector<std::shared_ptr<Client>> clients_ ABSL_GUARDED_BY(mu_);
  absl::Mutex once_mu_;
  // node_hash_map: once-flags must not move while a report runs outside once_mu_.
  absl::node_hash_map<std::string, absl::once_flag> client_method_once_ ABSL_GUARDED_BY(once_mu_);
};

std::shared_ptr<CompositeTelemetryClient> NewCompositeTelemetryClient();

}  // namespace hov::telemetryinterface
