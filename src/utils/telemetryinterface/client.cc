#include "utils/telemetryinterface/client.h"

#include <exception>
#include <utility>

#include "base/errors/panic.h"
#include "utils/errorreport/errorreport.h"

namespace hov::telemetryinterface {

Error DummyTelemetryClient::RecordAnalyticsEvent(const Context&, const std::string&,
                                                 const StringMap&) {
  return Error();
}
Error DummyTelemetryClient::RecordError(const Context&, const std::string&, const std::string&,
                                        const std::string&) {
  return Error();
}
Error DummyTelemetryClient::RecordEvent(const Context&, const std::string&, const StringMap&) {
  return Error();
}
Error DummyTelemetryClient::RecordMonitorSignal(const Context&,
                                                const telemetryutil::MonitorSignalData&) {
  return Error();
}
Error DummyTelemetryClient::RecordObservabilityData(const Context&, const std::string&,
                                                    const StringMap&, const StringMap&) {
  return Error();
}
Error DummyTelemetryClient::RecordRPCMetadata(const Context&, const std::string&, int32_t,
                                              int64_t) {
  return Error();
}
Error DummyTelemetryClient::RecordRemoteControlEvent(
    const Context&, const telemetryutil::RemoteControlEventData&) {
  return Error();
}
Error DummyTelemetryClient::Shutdown() { return Error(); }

std::shared_ptr<CompositeTelemetryClient> NewCompositeTelemetryClient() {
  return std::make_shared<CompositeTelemetryClient>();
}

void CompositeTelemetryClient::AddClient(std::shared_ptr<Client> client) {
  absl::MutexLock l(&mu_);
  clients_.push_back(std::move(client));
}

Error CompositeTelemetryClient::ForEach(const char* method, Call call) {
  std::vector<std::shared_ptr<Client>> members;
  {
    absl::ReaderMutexLock l(&mu_);
    members = clients_;
  }
  std::vector<Error> errs;
  for (const std::shared_ptr<Client>& m : members) {
    if (Error err = SafeCall(method, *m, call)) errs.push_back(std::move(err));
  }
  if (errs.empty()) return Error();
  return Join(errs);
}

Error CompositeTelemetryClient::SafeCall(const char* method, Client& member, Call call) {
  Error err;
  try {
    err = call(member);
  } catch (const Panic& p) {
    err = Errorf("telemetry client %T panicked in %s: %v", &member, method, p.value());
  } catch (const std::exception& e) {
    err = Errorf("telemetry client %T panicked in %s: %v", &member, method, e.what());
  } catch (...) {
    err = Errorf("telemetry client %T panicked in %s: %v", &member, method, "unknown exception");
  }
  if (err) ReportErrorOnce(method, member, err);
  return err;
}

void CompositeTelemetryClient::ReportErrorOnce(const char* method, Client& member,
                                               const Error& err) {
  absl::once_flag* once;
  {
    absl::MutexLock l(&once_mu_);
    once = &client_method_once_[Sprintf("%T:%s", &member, method)];
  }
  errorreport::ReportErrorOnce(*once,
                               Errorf("telemetry client %T failed in %s: %w", &member, method, err));
}

Error CompositeTelemetryClient::RecordAnalyticsEvent(const Context& ctx,
                                                     const std::string& event_name,
                                                     const StringMap& data) {
  return ForEach("RecordAnalyticsEvent",
                 [&](Client& c) { return c.RecordAnalyticsEvent(ctx, event_name, data); });
}

Error CompositeTelemetryClient::RecordError(const Context& ctx, const std::string& error_type,
                                            const std::string& message,
                                            const std::string& stack_trace) {
  return ForEach("RecordError",
                 [&](Client& c) { return c.RecordError(ctx, error_type, message, stack_trace); });
}

Error CompositeTelemetryClient::RecordEvent(const Context& ctx, const std::string& event_name,
                                            const StringMap& data) {
  return ForEach("RecordEvent", [&](Client& c) { return c.RecordEvent(ctx, event_name, data); });
}

Error CompositeTelemetryClient::RecordMonitorSignal(const Context& ctx,
                                                    const telemetryutil::MonitorSignalData& data) {
  return ForEach("RecordMonitorSignal",
                 [&](Client& c) { return c.RecordMonitorSignal(ctx, data); });
}

Error CompositeTelemetryClient::RecordObservabilityData(const Context& ctx,
                                                        const std::string& name,
                                                        const StringMap& a, const StringMap& b) {
  return ForEach("RecordObservabilityData",
                 [&](Client& c) { return c.RecordObservabilityData(ctx, name, a, b); });
}

Error CompositeTelemetryClient::RecordRPCMetadata(const Context& ctx,
                                                  const std::string& procedure, int32_t code,
                                                  int64_t latency) {
  return ForEach("RecordRPCMetadata",
                 [&](Client& c) { return c.RecordRPCMetadata(ctx, procedure, code, latency); });
}

Error CompositeTelemetryClient::RecordRemoteControlEvent(
    const Context& ctx, const telemetryutil::RemoteControlEventData& data) {
  return ForEach("RecordRemoteControlEvent",
                 [&](Client& c) { return c.RecordRemoteControlEvent(ctx, data); });
}

Error CompositeTelemetryClient::Shutdown() {
  return ForEach("Shutdown", [&](Client& c) { return c.Shutdown(); });
}

}  // namespace hov::telemetryinterface
