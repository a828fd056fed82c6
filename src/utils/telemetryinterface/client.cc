#include "utils/telemetryinterface/client.h"

#include <exception>
#include <utility>

#include "analytics_pb/analytics.pb.h"
#include "base/errors/panic.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "utils/errorreport/errorreport.h"
#include "utils/telemetryutil/redact/redact.h"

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
Error DummyTelemetryClient::RecordRemoteControlEvent(const Context&,
                                                     const telemetryutil::RemoteControlEventData&) {
  return Error();
}
Error DummyTelemetryClient::RecordAnalyticsEventString(const Context&, const std::string&,
                                                       const Metadata&, const StringMap&,
                                                       const BoolMap&) {
  return Error();
}
Error DummyTelemetryClient::RecordBattleModeMetadata(const Context&, const Metadata&,
                                                     const std::string&, const std::string&,
                                                     const brm::noctra_pb::BattleModeInfo&) {
  return Error();
}
Result<CommandUsageResponse> DummyTelemetryClient::RecordCommandUsage(const Metadata&,
                                                                      const CommandUsage&) {
  return CommandUsageResponse();
}
Result<CompletionsResponse> DummyTelemetryClient::RecordCompletions(const Metadata&,
                                                                    const CompletionsWithLatency&,
                                                                    const CompletionsSource&) {
  return CompletionsResponse();
}
Error DummyTelemetryClient::RecordNoctraExecutionMetadata(const Context&, const std::string&,
                                                          const std::string&, const std::string&,
                                                          const FeatureProviderPtr&,
                                                          const brm::noctra_pb::SorvaneConfig&,
                                                          const brm::noctra_pb::ExecutorMetadata&) {
  return Error();
}
Error DummyTelemetryClient::RecordNoctraGeneratorMetadata(
    const Context&, const std::string&, const std::string&,
    const brm::noctra_pb::NoctraStepGeneratorMetadata&, int64_t, int64_t, bool) {
  return Error();
}
Error DummyTelemetryClient::RecordNoctraTrajectory(const Context&, TrajectoryPtr) {
  return Error();
}
Error DummyTelemetryClient::RecordNoctraTrajectoryStep(const Context&, const std::string&,
                                                       const pellix_coder::Step&, int64_t,
                                                       brm::noctra_pb::NoctraTrajectoryType,
                                                       const TrajectoryReferences&,
                                                       const std::string&) {
  return Error();
}
void DummyTelemetryClient::RecordInputCompletionFeedback(
    const Context&, const brm::language_server_pb::SendInputCompletionFeedbackRequest&) {}
Error DummyTelemetryClient::RecordReadUrlContent(const Context&, const std::string&,
                                                 const brm::trevoxa_common_pb::KnowledgeBaseItem&,
                                                 bool, bool, uint32_t, const std::string&,
                                                 const std::string&) {
  return Error();
}
Error DummyTelemetryClient::RecordStateInitializationData(
    const Context&, const Metadata&, const brm::noctra_pb::StateInitializationData&) {
  return Error();
}
Error DummyTelemetryClient::RecordTrajectorySegmentAnalytics(const Context&, TrajectoryPtr, int64_t,
                                                             int64_t, const std::vector<int32_t>&) {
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
  errorreport::ReportErrorOnce(
      *once, Errorf("telemetry client %T failed in %s: %w", &member, method, err));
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
                                                        const std::string& datatype,
                                                        const StringMap& extra,
                                                        const StringMap& sensitive_data) {
  return ForEach("RecordObservabilityData", [&](Client& c) {
    return c.RecordObservabilityData(ctx, datatype, extra, sensitive_data);
  });
}

Error CompositeTelemetryClient::RecordRPCMetadata(const Context& ctx, const std::string& procedure,
                                                  int32_t code, int64_t latency) {
  return ForEach("RecordRPCMetadata",
                 [&](Client& c) { return c.RecordRPCMetadata(ctx, procedure, code, latency); });
}

Error CompositeTelemetryClient::RecordRemoteControlEvent(
    const Context& ctx, const telemetryutil::RemoteControlEventData& data) {
  return ForEach("RecordRemoteControlEvent",
                 [&](Client& c) { return c.RecordRemoteControlEvent(ctx, data); });
}

namespace {

// The trajectory the members may see: sensitive steps and records redacted, marked prompts
// replaced. The result is the argument itself or a copy of it.
TrajectoryPtr RedactTrajectory(TrajectoryPtr trajectory) {
  if (trajectory == nullptr) return nullptr;
  return std::static_pointer_cast<const pellix_coder::Trajectory>(
      telemetryutil::RedactOptedOutTrajectory(std::move(trajectory)));
}

}  // namespace

Error CompositeTelemetryClient::RecordAnalyticsEventString(const Context& ctx,
                                                           const std::string& event_name,
                                                           const Metadata& metadata,
                                                           const StringMap& strings,
                                                           const BoolMap& flags) {
  return ForEach("RecordAnalyticsEventString", [&](Client& c) {
    return c.RecordAnalyticsEventString(ctx, event_name, metadata, strings, flags);
  });
}

Error CompositeTelemetryClient::RecordBattleModeMetadata(
    const Context& ctx, const Metadata& metadata, const std::string& parent_trajectory_id,
    const std::string& parent_conversation_id, const brm::noctra_pb::BattleModeInfo& info) {
  return ForEach("RecordBattleModeMetadata", [&](Client& c) {
    return c.RecordBattleModeMetadata(ctx, metadata, parent_trajectory_id, parent_conversation_id,
                                      info);
  });
}

// Members' responses are empty messages and are dropped; only their errors reach the caller.
Result<CommandUsageResponse> CompositeTelemetryClient::RecordCommandUsage(
    const Metadata& metadata, const CommandUsage& usage) {
  if (Error err = ForEach("RecordCommandUsage", [&](Client& c) {
        return c.RecordCommandUsage(metadata, usage).error();
      })) {
    return err;
  }
  return CommandUsageResponse();
}

Result<CompletionsResponse> CompositeTelemetryClient::RecordCompletions(
    const Metadata& metadata, const CompletionsWithLatency& completions,
    const CompletionsSource& source) {
  if (Error err = ForEach("RecordCompletions", [&](Client& c) {
        return c.RecordCompletions(metadata, completions, source).error();
      })) {
    return err;
  }
  return CompletionsResponse();
}

Error CompositeTelemetryClient::RecordNoctraExecutionMetadata(
    const Context& ctx, const std::string& execution_id, const std::string& conversation_id,
    const std::string& trajectory_id, const FeatureProviderPtr& provider,
    const brm::noctra_pb::SorvaneConfig& config, const brm::noctra_pb::ExecutorMetadata& metadata) {
  return ForEach("RecordNoctraExecutionMetadata", [&](Client& c) {
    return c.RecordNoctraExecutionMetadata(ctx, execution_id, conversation_id, trajectory_id,
                                           provider, config, metadata);
  });
}

Error CompositeTelemetryClient::RecordNoctraGeneratorMetadata(
    const Context& ctx, const std::string& trajectory_id, const std::string& sorvane_id,
    const brm::noctra_pb::NoctraStepGeneratorMetadata& metadata, int64_t metadata_index,
    int64_t last_common_index, bool is_full) {
  using brm::noctra_pb::NoctraStepGeneratorMetadata;
  std::shared_ptr<const NoctraStepGeneratorMetadata> out;
  if (metadata.sensitivity_level() < brm::noctra_pb::SENSITIVITY_LEVEL_REDACTED) {
    // Borrowed, not owned: the copying form never changes its argument.
    std::shared_ptr<const NoctraStepGeneratorMetadata> borrowed(
        std::shared_ptr<const NoctraStepGeneratorMetadata>(), &metadata);
    out = std::static_pointer_cast<const NoctraStepGeneratorMetadata>(
        telemetryutil::RedactMarkedMessagePrompts(borrowed));
  } else {
    auto copy = std::make_shared<NoctraStepGeneratorMetadata>(metadata);
    telemetryutil::Redact(copy.get());
    out = std::move(copy);
  }
  return ForEach("RecordNoctraGeneratorMetadata", [&](Client& c) {
    return c.RecordNoctraGeneratorMetadata(ctx, trajectory_id, sorvane_id, *out, metadata_index,
                                           last_common_index, is_full);
  });
}

Error CompositeTelemetryClient::RecordNoctraTrajectory(const Context& ctx,
                                                       TrajectoryPtr trajectory) {
  TrajectoryPtr out = RedactTrajectory(std::move(trajectory));
  return ForEach("RecordNoctraTrajectory",
                 [&](Client& c) { return c.RecordNoctraTrajectory(ctx, out); });
}

Error CompositeTelemetryClient::RecordNoctraTrajectoryStep(
    const Context& ctx, const std::string& trajectory_id, const pellix_coder::Step& step,
    int64_t index, brm::noctra_pb::NoctraTrajectoryType type, const TrajectoryReferences& parents,
    const std::string& root_conversation_id) {
  const pellix_coder::Step* out = &step;
  std::unique_ptr<pellix_coder::Step> copy;
  if (step.metadata().sensitivity_level() > brm::noctra_pb::SENSITIVITY_LEVEL_STANDARD) {
    copy = std::make_unique<pellix_coder::Step>(step);
    telemetryutil::Redact(copy.get());
    out = copy.get();
  }
  return ForEach("RecordNoctraTrajectoryStep", [&](Client& c) {
    return c.RecordNoctraTrajectoryStep(ctx, trajectory_id, *out, index, type, parents,
                                        root_conversation_id);
  });
}

void CompositeTelemetryClient::RecordInputCompletionFeedback(
    const Context& ctx, const brm::language_server_pb::SendInputCompletionFeedbackRequest& req) {
  // Members return nothing; a panicking member is still contained and reported.
  static_cast<void>(ForEach("RecordInputCompletionFeedback", [&](Client& c) {
    c.RecordInputCompletionFeedback(ctx, req);
    return Error();
  }));
}

Error CompositeTelemetryClient::RecordReadUrlContent(
    const Context& ctx, const std::string& url,
    const brm::trevoxa_common_pb::KnowledgeBaseItem& document, bool is_cached, bool sifton_fetch,
    uint32_t latency_ms, const std::string& cache_error, const std::string& live_error) {
  return ForEach("RecordReadUrlContent", [&](Client& c) {
    return c.RecordReadUrlContent(ctx, url, document, is_cached, sifton_fetch, latency_ms,
                                  cache_error, live_error);
  });
}

Error CompositeTelemetryClient::RecordStateInitializationData(
    const Context& ctx, const Metadata& metadata,
    const brm::noctra_pb::StateInitializationData& data) {
  return ForEach("RecordStateInitializationData",
                 [&](Client& c) { return c.RecordStateInitializationData(ctx, metadata, data); });
}

Error CompositeTelemetryClient::RecordTrajectorySegmentAnalytics(
    const Context& ctx, TrajectoryPtr trajectory, int64_t start, int64_t end,
    const std::vector<int32_t>& indices) {
  TrajectoryPtr out = RedactTrajectory(std::move(trajectory));
  return ForEach("RecordTrajectorySegmentAnalytics", [&](Client& c) {
    return c.RecordTrajectorySegmentAnalytics(ctx, out, start, end, indices);
  });
}

Error CompositeTelemetryClient::Shutdown() {
  return ForEach("Shutdown", [&](Client& c) { return c.Shutdown(); });
}

}  // namespace hov::telemetryinterface
