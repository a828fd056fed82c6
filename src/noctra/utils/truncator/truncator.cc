#include "noctra/utils/truncator/truncator.h"

#include <string>
#include <utility>

#include "base/log/log.h"
#include "noctra/rehydration/rehydration.h"
#include "noctra/utils/steputils/statuses.h"
#include "noctra/utils/steputils/stepinfo.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "vostra_noctra_pb/vostra_noctra.pb.h"

namespace hov::truncator {

namespace pb = ::brm::noctra_pb;
namespace vpb = ::brm::vostra_noctra_pb;
using ::hov::noctra::steputils::IsTerminalStepStatus;

namespace {

// A dropped payload keeps its place in the step: the kind stays readable from the oneof and the
// message reads as empty, which is what goes on the wire for an absent payload of a known kind.
template <class M>
void DropPayload(M* payload) {
  payload->Clear();
}

void TruncateCodeAction(pb::NoctraStepCodeAction* ca) {
  if (ca->action_spec().has_command()) {
    ca->mutable_action_spec()->mutable_command()->clear_replacement_chunks();
  } else if (ca->action_spec().has_create_file()) {
    ca->mutable_action_spec()->mutable_create_file()->clear_instruction();
  }
  if (!ca->action_result().has_edit()) return;
  // The display still shows the edit's line counts; take them while the diff is here.
  if (!ca->has_diff_stats() && ca->action_result().edit().has_diff()) {
    ::hov::noctra::steputils::PopulateDiffStats(ca);
  }
  auto* edit = ca->mutable_action_result()->mutable_edit();
  edit->clear_original_content();
  edit->clear_diff();
}

void TruncateGeneric(Step* step) {
  auto* generic = step->mutable_generic();
  if (!generic->has_result()) return;
  auto* result = generic->mutable_result();
  const bool rendered = result->has_step_render_info();
  if (rendered) result->clear_result();

  // The typed step the generic one stands for carries the bulk in typed fields; truncate it by
  // the same rules and keep it packed in the result so readers can still rebuild it. The step is
  // only borrowed: rehydration returns it or an independent new message.
  StepPtr borrowed(StepPtr(), step);
  StepPtr native = rehydration::RehydrateStep(borrowed);
  if (native != nullptr && native.get() != step && native->type() != pb::NOCTRA_STEP_TYPE_GENERIC) {
    Step typed(*native);
    native.reset();
    TruncateStepRecursive(&typed);
    if (Error err = rehydration::SetOriginalStep(result, &typed)) {
      log::Errorf("failed to pack original step: %v", err);
    } else {
      result->clear_result();
    }
  }
  result->clear_media();
  if (rendered && IsTerminalStepStatus(step->status())) generic->clear_args();
}

void TruncatePayload(Step* step) {
  switch (step->step_case()) {
    case Step::kInternalSearch:
      for (auto& r : *step->mutable_internal_search()->mutable_results()) r.clear_content();
      break;
    case Step::kDirectoryRules:
      DropPayload(step->mutable_directory_rules());
      break;
    case Step::kCodeAction:
      TruncateCodeAction(step->mutable_code_action());
      break;
    case Step::kUserInput: {
      auto* in = step->mutable_user_input();
      in->clear_active_user_state();
      in->clear_user_config();
      in->clear_last_user_config();
      break;
    }
    case Step::kKnowledgeGeneration:
      step->clear_subtrajectory();
      break;
    case Step::kErrorMessage: {
      auto* msg = step->mutable_error_message();
      if (!msg->has_error()) break;
      auto* err = msg->mutable_error();
      err->clear_model_error_message();
      err->clear_full_error();
      err->clear_rpc_error_details();
      err->clear_quenby_link();
      err->clear_user_error_number();
      break;
    }
    case Step::kRunCommand: {
      auto* rc = step->mutable_run_command();
      rc->clear_raw_debug_output();
      rc->clear_combined_output_snapshot();
      rc->clear_sandbox_errors();
      break;
    }
    case Step::kEphemeralMessage:
      DropPayload(step->mutable_ephemeral_message());
      break;
    case Step::kCheckpoint:
      // A running checkpoint is still being written; only a finished one can go.
      if (IsTerminalStepStatus(step->status())) DropPayload(step->mutable_checkpoint());
      break;
    case Step::kFind:
      step->mutable_find()->clear_raw_output();
      break;
    case Step::kConversationHistory:
      DropPayload(step->mutable_conversation_history());
      break;
    case Step::kPlannerResponse: {
      auto* pr = step->mutable_planner_response();
      pr->clear_tool_calls();
      pr->clear_thinking_signature();
      break;
    }
    case Step::kFileBreakdown:
      step->mutable_file_breakdown()->clear_document_outline();
      break;
    case Step::kSystemMessage: {
      auto* sm = step->mutable_system_message();
      sm->clear_agent_message();
      sm->clear_media();
      break;
    }
    case Step::kViewFile: {
      auto* vf = step->mutable_view_file();
      vf->clear_content();
      vf->clear_raw_content();
      vf->clear_media_data();
      break;
    }
    case Step::kCodeSearch:
      for (auto& r : *step->mutable_code_search()->mutable_results()) r.clear_matches();
      break;
    case Step::kListDirectory:
      step->mutable_list_directory()->clear_children();
      break;
    case Step::kGeneric:
      TruncateGeneric(step);
      break;
    case Step::kCodeAcknowledgement:
      DropPayload(step->mutable_code_acknowledgement());
      break;
    case Step::kKnowledgeArtifacts:
      DropPayload(step->mutable_knowledge_artifacts());
      break;
    case Step::kGrepSearch: {
      auto* gs = step->mutable_grep_search();
      gs->clear_raw_output();
      gs->clear_results();
      break;
    }
    default:
      break;
  }
}

void TruncateMetadata(Step* step) {
  if (!step->has_metadata()) return;
  auto* md = step->mutable_metadata();
  md->clear_internal_metadata();
  switch (step->step_case()) {
    // Clients replay these from the tool call, so it stays whole.
    case Step::kClickBrowserPixel:
    case Step::kBrowserClickElement:
    case Step::kMcpTool:
      break;
    case Step::kGeneric:
      // Clients name a generic step by its tool call; the arguments live in the payload.
      if (md->has_tool_call()) md->mutable_tool_call()->clear_arguments_json();
      break;
    default:
      md->clear_tool_call();
      break;
  }
}

// Drops the configurations a trajectory's metadata carries, keeping the agent script's name.
void StripTrajectoryMetadata(pb::NoctraTrajectoryMetadata* md) {
  md->clear_static_config();
  md->clear_executable_spec();
  md->clear_faskor_experiment_ids();
  if (md->has_agent_script()) {
    std::string name = std::move(*md->mutable_agent_script()->mutable_name());
    md->clear_agent_script();
    md->mutable_agent_script()->set_name(std::move(name));
  }
}

}  // namespace

StepPtr TrajectoryTruncator::TruncateStep(StepPtr step) {
  if (step == nullptr || step->status() == pb::NOCTRA_STEP_STATUS_CLEARED) return step;
  auto copy = std::make_shared<Step>(*step);
  step.reset();
  TruncateStepRecursive(copy.get());
  return copy;
}

Step* TruncateStep(Step* step) {
  if (step != nullptr && step->status() != pb::NOCTRA_STEP_STATUS_CLEARED) {
    TruncateStepRecursive(step);
  }
  return step;
}

Error TruncateStepInPlace(Step* step) {
  TruncateStep(step);
  return Error();
}

void TruncateStepRecursive(Step* step) {
  if (step == nullptr) return;
  TruncateStepInternal(step);
  if (!step->has_subtrajectory()) return;
  for (auto& sub : *step->mutable_subtrajectory()->mutable_steps()) TruncateStepRecursive(&sub);
}

void TruncateStepInternal(Step* step) {
  if (step == nullptr) return;
  TruncatePayload(step);
  TruncateMetadata(step);
}

void TruncateGeneratorMetadataInPlace(pb::NoctraStepGeneratorMetadata* metadata) {
  if (metadata == nullptr) return;
  decltype(metadata->chat_model().model()) chat_model{};
  if (metadata->has_chat_model()) {
    chat_model = metadata->chat_model().model();
    metadata->clear_metadata();
  }
  if (!metadata->has_planner_config() && chat_model == 0) return;
  const auto& config = metadata->planner_config();
  auto model = config.plan_model();
  if (model == 0 && config.has_requested_model() && config.requested_model().has_model()) {
    model = config.requested_model().model();
  }
  if (model == 0) model = chat_model;
  std::string model_name = config.model_name();
  auto* kept = metadata->mutable_planner_config();
  kept->Clear();
  kept->set_model_name(std::move(model_name));
  kept->set_plan_model(model);
}

void TruncateTrajectoryUpdateInPlace(vpb::TrajectoryUpdate* update) {
  if (update == nullptr) return;
  if (update->has_steps_update()) {
    for (auto& step : *update->mutable_steps_update()->mutable_steps()) {
      if (step.status() != pb::NOCTRA_STEP_STATUS_CLEARED) TruncateStepRecursive(&step);
    }
  }
  if (update->has_generator_metadatas_update()) {
    for (auto& gm : *update->mutable_generator_metadatas_update()->mutable_generator_metadatas()) {
      TruncateGeneratorMetadataInPlace(&gm);
    }
  }
}

void TruncateUpdateInPlace(vpb::AgentStateUpdate* update) {
  if (update == nullptr) return;
  if (update->has_main_trajectory_update()) {
    TruncateTrajectoryUpdateInPlace(update->mutable_main_trajectory_update());
  }
  for (auto& [id, sub] : *update->mutable_subtrajectory_updates()) {
    TruncateTrajectoryUpdateInPlace(&sub);
  }
}

std::shared_ptr<const vpb::AgentStateUpdate> WithoutSubagentConfigs(
    std::shared_ptr<const vpb::AgentStateUpdate> update) {
  if (update == nullptr) return update;
  bool any = false;
  for (const auto& [id, sub] : update->subtrajectory_updates()) {
    if (sub.has_metadata()) {
      any = true;
      break;
    }
  }
  if (!any) return update;
  auto copy = std::make_shared<vpb::AgentStateUpdate>(*update);
  for (auto& [id, sub] : *copy->mutable_subtrajectory_updates()) {
    if (sub.has_metadata()) StripTrajectoryMetadata(sub.mutable_metadata());
  }
  return copy;
}

std::unique_ptr<pb::NoctraTrajectoryMetadata> DisplayMetadata(
    const pb::NoctraTrajectoryMetadata* metadata) {
  if (metadata == nullptr) return nullptr;
  auto copy = std::make_unique<pb::NoctraTrajectoryMetadata>(*metadata);
  StripTrajectoryMetadata(copy.get());
  if (copy->has_subagent_spec()) copy->mutable_subagent_spec()->clear_initial_prompt();
  return copy;
}

}  // namespace hov::truncator
