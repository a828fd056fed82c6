// The interface through which every subsystem records telemetry, with the fan-out composite
// that the language server builds at start-up and the no-op client.
//
// Schema messages are only declared here: callers include the schema headers they fill, and
// the composite passes most messages through untouched.
//
// Trajectories travel in their stored form (pellix_coder.Trajectory) as shared read-only
// messages; members must not change them.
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
#include "experiments/feature_provider.h"
#include "google/protobuf/repeated_ptr_field.h"
#include "utils/telemetryutil/recorders.h"

namespace brm::analytics_pb {
class RecordCommandUsageResponse;
class RecordCompletionsResponse;
}  // namespace brm::analytics_pb
namespace brm::prompt_pb {
class UnifiedPromptComponents;
}  // namespace brm::prompt_pb
namespace brm::trevoxa_common_pb {
class BrindleFillFilterReason;
class CompletionWithLatencyInfo;
class KnowledgeBaseItem;
class Metadata;
class PromptStageLatency;
enum BrindlefillTriggerCondition : int;
enum CommandRequestSource : int;
enum Language : int;
enum Model : int;
enum ProviderSource : int;
enum StopReason : int;
}  // namespace brm::trevoxa_common_pb
namespace brm::noctra_pb {
class BattleModeInfo;
class ExecutorMetadata;
class NoctraStepGeneratorMetadata;
class NoctraTrajectoryReference;
class SorvaneConfig;
class StateInitializationData;
enum NoctraTrajectoryType : int;
}  // namespace brm::noctra_pb
namespace brm::language_server_pb {
class SendInputCompletionFeedbackRequest;
}  // namespace brm::language_server_pb
namespace pellix_coder {
class Step;
class Trajectory;
}  // namespace pellix_coder

namespace hov::telemetryinterface {

using StringMap = std::map<std::string, std::string>;
using BoolMap = std::map<std::string, bool>;
using Metadata = brm::trevoxa_common_pb::Metadata;
using TrajectoryPtr = std::shared_ptr<const pellix_coder::Trajectory>;
using TrajectoryReferences =
    google::protobuf::RepeatedPtrField<brm::noctra_pb::NoctraTrajectoryReference>;
using CompletionsWithLatency =
    google::protobuf::RepeatedPtrField<brm::trevoxa_common_pb::CompletionWithLatencyInfo>;
using PromptStageLatencies =
    google::protobuf::RepeatedPtrField<brm::trevoxa_common_pb::PromptStageLatency>;
using CommandUsageResponse = brm::analytics_pb::RecordCommandUsageResponse;
using CompletionsResponse = brm::analytics_pb::RecordCompletionsResponse;
// Null when the execution ran without experiment flags.
using FeatureProviderPtr = std::shared_ptr<experiments::FeatureProvider>;

// The facts of one use of an editor command or next-edit suggestion (RecordCommandUsage).
// Messages are borrowed for the call.
struct CommandUsage {
  std::string command;
  std::string selection;
  brm::trevoxa_common_pb::CommandRequestSource request_source{};
  std::string prompt_id;
  std::string completion_id;
  std::string completion;
  std::string prompt;
  brm::trevoxa_common_pb::Model model{};
  brm::trevoxa_common_pb::StopReason stop_reason{};
  brm::trevoxa_common_pb::Language language{};
  brm::trevoxa_common_pb::ProviderSource provider_source{};
  // Null reads as no components.
  const brm::prompt_pb::UnifiedPromptComponents* prompt_components = nullptr;
  // Null when no suggestion was held back.
  const brm::trevoxa_common_pb::BrindleFillFilterReason* filter_reason = nullptr;
  // Null reads as no stages.
  const PromptStageLatencies* prompt_stage_latencies = nullptr;
  brm::trevoxa_common_pb::BrindlefillTriggerCondition trigger_condition{};
};

// Where a set of completions came from (RecordCompletions).
struct CompletionsSource {
  std::string prompt_id;
  uint64_t prompt_length = 0;
  brm::trevoxa_common_pb::ProviderSource provider_source{};
  std::string path;
  std::string model_tag;
};

// The methods in the order of their names. Plain texts and numbers mean what the
// implementations and callers agree on; nothing here interprets them.
//
// The methods with a response return an empty response message or an error (on failure the
// response would be empty anyway). They take no context: the completion flow calls them from
// tasks of their own after its request is answered.

class Client : public telemetryutil::EventRecorder, public telemetryutil::MonitorSignalRecorder {
 public:
  virtual Error RecordAnalyticsEvent(const Context& ctx, const std::string& event_name,
                                     const StringMap& data) = 0;
  virtual Error RecordAnalyticsEventString(const Context& ctx, const std::string& event_name,
                                           const Metadata& metadata, const StringMap& strings,
                                           const BoolMap& flags) = 0;
  virtual Error RecordBattleModeMetadata(const Context& ctx, const Metadata& metadata,
                                         const std::string& parent_trajectory_id,
                                         const std::string& parent_conversation_id,
                                         const brm::noctra_pb::BattleModeInfo& info) = 0;
  // Records one use of an editor command or next-edit suggestion.
  virtual Result<CommandUsageResponse> RecordCommandUsage(const Metadata& metadata,
                                                          const CommandUsage& usage) = 0;
  virtual Result<CompletionsResponse> RecordCompletions(const Metadata& metadata,
                                                        const CompletionsWithLatency& completions,
                                                        const CompletionsSource& source) = 0;
  // A null provider stays null: members record no experiment ids then.
  virtual Error RecordNoctraExecutionMetadata(const Context& ctx, const std::string& execution_id,
                                              const std::string& conversation_id,
                                              const std::string& trajectory_id,
                                              const FeatureProviderPtr& provider,
                                              const brm::noctra_pb::SorvaneConfig& config,
                                              const brm::noctra_pb::ExecutorMetadata& metadata) = 0;
  virtual Error RecordNoctraGeneratorMetadata(
      const Context& ctx, const std::string& trajectory_id, const std::string& sorvane_id,
      const brm::noctra_pb::NoctraStepGeneratorMetadata& metadata, int64_t metadata_index,
      int64_t last_common_index, bool is_full) = 0;
  // A null trajectory stays null.
  virtual Error RecordNoctraTrajectory(const Context& ctx, TrajectoryPtr trajectory) = 0;
  virtual Error RecordNoctraTrajectoryStep(const Context& ctx, const std::string& trajectory_id,
                                           const pellix_coder::Step& step, int64_t index,
                                           brm::noctra_pb::NoctraTrajectoryType type,
                                           const TrajectoryReferences& parents,
                                           const std::string& root_conversation_id) = 0;
  virtual Error RecordError(const Context& ctx, const std::string& error_type,
                            const std::string& message, const std::string& stack_trace) = 0;
  // RecordEvent and RecordMonitorSignal come from the recorder interfaces.
  virtual void RecordInputCompletionFeedback(
      const Context& ctx,
      const brm::language_server_pb::SendInputCompletionFeedbackRequest& req) = 0;
  virtual Error RecordObservabilityData(const Context& ctx, const std::string& datatype,
                                        const StringMap& extra,
                                        const StringMap& sensitive_data) = 0;
  virtual Error RecordRPCMetadata(const Context& ctx, const std::string& procedure, int32_t code,
                                  int64_t latency) = 0;
  virtual Error RecordReadUrlContent(const Context& ctx, const std::string& url,
                                     const brm::trevoxa_common_pb::KnowledgeBaseItem& document,
                                     bool is_cached, bool sifton_fetch, uint32_t latency_ms,
                                     const std::string& cache_error,
                                     const std::string& live_error) = 0;
  virtual Error RecordRemoteControlEvent(const Context& ctx,
                                         const telemetryutil::RemoteControlEventData& data) = 0;
  virtual Error RecordStateInitializationData(
      const Context& ctx, const Metadata& metadata,
      const brm::noctra_pb::StateInitializationData& data) = 0;
  // A null trajectory stays null.
  virtual Error RecordTrajectorySegmentAnalytics(const Context& ctx, TrajectoryPtr trajectory,
                                                 int64_t start, int64_t end,
                                                 const std::vector<int32_t>& indices) = 0;
  virtual Error Shutdown() = 0;
};

// Records nothing and never fails.
class DummyTelemetryClient : public Client {
 public:
  Error RecordAnalyticsEvent(const Context& ctx, const std::string& event_name,
                             const StringMap& data) override;
  Error RecordError(const Context& ctx, const std::string& error_type, const std::string& message,
                    const std::string& stack_trace) override;
  Error RecordEvent(const Context& ctx, const std::string& event_name,
                    const StringMap& data) override;
  Error RecordMonitorSignal(const Context& ctx,
                            const telemetryutil::MonitorSignalData& data) override;
  Error RecordObservabilityData(const Context& ctx, const std::string& datatype,
                                const StringMap& extra, const StringMap& sensitive_data) override;
  Error RecordRPCMetadata(const Context& ctx, const std::string& procedure, int32_t code,
                          int64_t latency) override;
  Error RecordRemoteControlEvent(const Context& ctx,
                                 const telemetryutil::RemoteControlEventData& data) override;
  Error RecordAnalyticsEventString(const Context& ctx, const std::string& event_name,
                                   const Metadata& metadata, const StringMap& strings,
                                   const BoolMap& flags) override;
  Error RecordBattleModeMetadata(const Context& ctx, const Metadata& metadata,
                                 const std::string& parent_trajectory_id,
                                 const std::string& parent_conversation_id,
                                 const brm::noctra_pb::BattleModeInfo& info) override;
  Result<CommandUsageResponse> RecordCommandUsage(const Metadata& metadata,
                                                  const CommandUsage& usage) override;
  Result<CompletionsResponse> RecordCompletions(const Metadata& metadata,
                                                const CompletionsWithLatency& completions,
                                                const CompletionsSource& source) override;
  Error RecordNoctraExecutionMetadata(const Context& ctx, const std::string& execution_id,
                                      const std::string& conversation_id,
                                      const std::string& trajectory_id,
                                      const FeatureProviderPtr& provider,
                                      const brm::noctra_pb::SorvaneConfig& config,
                                      const brm::noctra_pb::ExecutorMetadata& metadata) override;
  Error RecordNoctraGeneratorMetadata(const Context& ctx, const std::string& trajectory_id,
                                      const std::string& sorvane_id,
                                      const brm::noctra_pb::NoctraStepGeneratorMetadata& metadata,
                                      int64_t metadata_index, int64_t last_common_index,
                                      bool is_full) override;
  Error RecordNoctraTrajectory(const Context& ctx, TrajectoryPtr trajectory) override;
  Error RecordNoctraTrajectoryStep(const Context& ctx, const std::string& trajectory_id,
                                   const pellix_coder::Step& step, int64_t index,
                                   brm::noctra_pb::NoctraTrajectoryType type,
                                   const TrajectoryReferences& parents,
                                   const std::string& root_conversation_id) override;
  void RecordInputCompletionFeedback(
      const Context& ctx,
      const brm::language_server_pb::SendInputCompletionFeedbackRequest& req) override;
  Error RecordReadUrlContent(const Context& ctx, const std::string& url,
                             const brm::trevoxa_common_pb::KnowledgeBaseItem& document,
                             bool is_cached, bool sifton_fetch, uint32_t latency_ms,
                             const std::string& cache_error,
                             const std::string& live_error) override;
  Error RecordStateInitializationData(const Context& ctx, const Metadata& metadata,
                                      const brm::noctra_pb::StateInitializationData& data) override;
  Error RecordTrajectorySegmentAnalytics(const Context& ctx, TrajectoryPtr trajectory,
                                         int64_t start, int64_t end,
                                         const std::vector<int32_t>& indices) override;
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
  Error RecordError(const Context& ctx, const std::string& error_type, const std::string& message,
                    const std::string& stack_trace) override;
  Error RecordEvent(const Context& ctx, const std::string& event_name,
                    const StringMap& data) override;
  Error RecordMonitorSignal(const Context& ctx,
                            const telemetryutil::MonitorSignalData& data) override;
  Error RecordObservabilityData(const Context& ctx, const std::string& datatype,
                                const StringMap& extra, const StringMap& sensitive_data) override;
  Error RecordRPCMetadata(const Context& ctx, const std::string& procedure, int32_t code,
                          int64_t latency) override;
  Error RecordRemoteControlEvent(const Context& ctx,
                                 const telemetryutil::RemoteControlEventData& data) override;
  // Before the fan-out, trajectories, sensitive steps and generator metadata are redacted (a
  // copy is made where something must change; the caller's message is never modified).
  Error RecordAnalyticsEventString(const Context& ctx, const std::string& event_name,
                                   const Metadata& metadata, const StringMap& strings,
                                   const BoolMap& flags) override;
  Error RecordBattleModeMetadata(const Context& ctx, const Metadata& metadata,
                                 const std::string& parent_trajectory_id,
                                 const std::string& parent_conversation_id,
                                 const brm::noctra_pb::BattleModeInfo& info) override;
  Result<CommandUsageResponse> RecordCommandUsage(const Metadata& metadata,
                                                  const CommandUsage& usage) override;
  Result<CompletionsResponse> RecordCompletions(const Metadata& metadata,
                                                const CompletionsWithLatency& completions,
                                                const CompletionsSource& source) override;
  Error RecordNoctraExecutionMetadata(const Context& ctx, const std::string& execution_id,
                                      const std::string& conversation_id,
                                      const std::string& trajectory_id,
                                      const FeatureProviderPtr& provider,
                                      const brm::noctra_pb::SorvaneConfig& config,
                                      const brm::noctra_pb::ExecutorMetadata& metadata) override;
  Error RecordNoctraGeneratorMetadata(const Context& ctx, const std::string& trajectory_id,
                                      const std::string& sorvane_id,
                                      const brm::noctra_pb::NoctraStepGeneratorMetadata& metadata,
                                      int64_t metadata_index, int64_t last_common_index,
                                      bool is_full) override;
  Error RecordNoctraTrajectory(const Context& ctx, TrajectoryPtr trajectory) override;
  Error RecordNoctraTrajectoryStep(const Context& ctx, const std::string& trajectory_id,
                                   const pellix_coder::Step& step, int64_t index,
                                   brm::noctra_pb::NoctraTrajectoryType type,
                                   const TrajectoryReferences& parents,
                                   const std::string& root_conversation_id) override;
  void RecordInputCompletionFeedback(
      const Context& ctx,
      const brm::language_server_pb::SendInputCompletionFeedbackRequest& req) override;
  Error RecordReadUrlContent(const Context& ctx, const std::string& url,
                             const brm::trevoxa_common_pb::KnowledgeBaseItem& document,
                             bool is_cached, bool sifton_fetch, uint32_t latency_ms,
                             const std::string& cache_error,
                             const std::string& live_error) override;
  Error RecordStateInitializationData(const Context& ctx, const Metadata& metadata,
                                      const brm::noctra_pb::StateInitializationData& data) override;
  Error RecordTrajectorySegmentAnalytics(const Context& ctx, TrajectoryPtr trajectory,
                                         int64_t start, int64_t end,
                                         const std::vector<int32_t>& indices) override;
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
