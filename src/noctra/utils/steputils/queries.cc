#include "noctra/utils/steputils/queries.h"

#include <algorithm>

#include "noctra/utils/steputils/statuses.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {

namespace pb = ::brm::noctra_pb;

CheckpointResult GetNthCheckpointStepFromEnd(const ReadOnlyTrajectory& t, int n) {
  return GetNthCheckpointStepBeforeIndex(t, n, t.NumSteps());
}

CheckpointResult GetNthCheckpointStepBeforeIndex(const ReadOnlyTrajectory& t, int n,
                                                 int before) {
  before = std::min(before, t.NumSteps());
  int count = 0;
  for (int i = before - 1; i >= 0; --i) {
    StepHeaderPtr h = t.StepHeader(i);
    if (h == nullptr || h->type != pb::NOCTRA_STEP_TYPE_CHECKPOINT) continue;
    if (steputils::IsUnsuccessfulStepStatus(h->status)) continue;
    StepViewPtr v = t.StepView(i);
    if (v != nullptr && v->IsIntentOnlyCheckpoint()) continue;
    if (count++ != n) continue;
    StepPtr s = t.Step(i);
    if (s == nullptr || !s->has_checkpoint()) return {nullptr, i};
    return {std::shared_ptr<const pb::NoctraStepCheckpoint>(s, &s->checkpoint()), i};
  }
  return {};
}

Indexed<StepView> GetLastStepWithFilters(const ReadOnlyTrajectory& t,
                                         std::span<const StepFilter> filters) {
  return GetLastStepWithFiltersBeforeIndex(t, t.NumSteps(), filters);
}

Indexed<StepView> GetLastStepWithFiltersBeforeIndex(const ReadOnlyTrajectory& t, int before,
                                                    std::span<const StepFilter> filters) {
  before = std::min(before, t.NumSteps());
  for (int i = before - 1; i >= 0; --i) {
    StepViewPtr v = t.StepView(i);
    if (v == nullptr) continue;
    bool ok = std::all_of(filters.begin(), filters.end(),
                          [&](const StepFilter& f) { return f(*v); });
    if (ok) return {std::move(v), i};
  }
  return {};
}

namespace {

template <class Match>
Indexed<Step> LastMatching(const ReadOnlyTrajectory& t, int before, Match match) {
  for (int i = before - 1; i >= 0; --i) {
    StepHeaderPtr h = t.StepHeader(i);
    if (h != nullptr && match(*h)) return {t.Step(i), i};
  }
  return {};
}

}  // namespace

Indexed<Step> GetLastStepOfType(const ReadOnlyTrajectory& t, pb::NoctraStepType type) {
  return GetPreviousStepOfType(t, type, t.NumSteps());
}

Indexed<Step> GetPreviousStepOfType(const ReadOnlyTrajectory& t, pb::NoctraStepType type,
                                    int before) {
  return LastMatching(t, before, [&](const StepHeader& h) { return h.type == type; });
}

Indexed<Step> GetPreviousStepOfTypeAndStatus(const ReadOnlyTrajectory& t,
                                             pb::NoctraStepType type,
                                             pb::NoctraStepStatus status, int before) {
  return LastMatching(t, before, [&](const StepHeader& h) {
    return h.type == type && h.status == status;
  });
}

Indexed<Step> GetLastStepOfTypeAndStatus(const ReadOnlyTrajectory& t, pb::NoctraStepType type,
                                         pb::NoctraStepStatus status) {
  return GetPreviousStepOfTypeAndStatus(t, type, status, t.NumSteps());
}

StepsWithIndices GetStepsInDurationBeforeTime(const ReadOnlyTrajectory& t, absl::Duration d,
                                              absl::Time time) {
  StepsWithIndices out;
  const absl::Time cutoff = time - d;
  const int n = t.NumSteps();
  for (int i = 0; i < n; ++i) {
    StepHeaderPtr h = t.StepHeader(i);
    if (h == nullptr || !(h->CreatedAt() > cutoff)) continue;
    out.steps.push_back(t.Step(i));
    out.indices.push_back(i);
  }
  return out;
}

int GetNumToolCallsBetweenIndices(const ReadOnlyTrajectory& t, int start, int end) {
  int count = 0;
  for (int i = std::max(start, 0); i < end; ++i) {
    StepHeaderPtr h = t.StepHeader(i);
    if (h != nullptr && h->metadata != nullptr && h->metadata->has_tool_call()) ++count;
  }
  return count;
}

int GetLastParentStepIndex(const ReadOnlyTrajectory& t) {
  const int n = t.NumParentReferences();
  if (n == 0) return -1;
  const auto& ref = t.ParentReference(n - 1);
  if (ref.reference_type() == pb::NOCTRA_TRAJECTORY_REFERENCE_TYPE_PRUNE) return -1;
  return ref.step_index();
}

const pb::NoctraTrajectoryReference* GetLastForkBoundaryReference(const ReadOnlyTrajectory* t) {
  if (t == nullptr) return nullptr;
  std::string current = t->SorvaneID();
  for (int i = t->NumParentReferences() - 1; i >= 0; --i) {
    const auto& ref = t->ParentReference(i);
    if (ref.conversation_id().empty() || ref.conversation_id() == current) continue;
    switch (ref.reference_type()) {
      case pb::NOCTRA_TRAJECTORY_REFERENCE_TYPE_PRUNE:
        continue;
      case pb::NOCTRA_TRAJECTORY_REFERENCE_TYPE_BATTLE_MODE:
      case pb::NOCTRA_TRAJECTORY_REFERENCE_TYPE_BATTLE_MODE_REFERENCE_BACKUP:
        // A battle-mode copy stands in for its source: keep walking as that conversation.
        current = ref.conversation_id();
        continue;
      default:
        return &ref;
    }
  }
  return nullptr;
}

int GetLastForkBoundaryStepIndex(const ReadOnlyTrajectory* t) {
  const auto* ref = GetLastForkBoundaryReference(t);
  return ref == nullptr ? -1 : ref->step_index();
}

const pb::ChatStartMetadata* GetLastChatStartMetadata(const ReadOnlyTrajectory& t) {
  for (int i = t.NumGeneratorMetadatas() - 1; i >= 0; --i) {
    if (const auto* m = t.GeneratorChatStartMetadata(i)) return m;
  }
  return nullptr;
}

std::shared_ptr<const pb::NoctraStepGeneratorMetadata> StripMessagesFromGeneratorMetadata(
    std::shared_ptr<const pb::NoctraStepGeneratorMetadata> gm) {
  if (gm == nullptr || !gm->has_chat_model()) return gm;
  auto copy = std::make_shared<pb::NoctraStepGeneratorMetadata>(*gm);
  copy->mutable_chat_model()->clear_message_prompts();
  copy->mutable_chat_model()->clear_message_metadata();
  return copy;
}

std::shared_ptr<Step> ClearTrajectoryStep(const Step& in) {
  auto out = std::make_shared<Step>();
  out->set_type(in.type());
  // Messages own their fields, so the cleared step carries a copy of the metadata.
  if (in.has_metadata()) *out->mutable_metadata() = in.metadata();
  out->set_status(pb::NOCTRA_STEP_STATUS_CLEARED);
  switch (in.step_case()) {
    case Step::kUserInput:
      *out->mutable_user_input()->mutable_items() = in.user_input().items();
      break;
    case Step::kPlannerResponse: {
      auto* pr = out->mutable_planner_response();
      pr->set_response(in.planner_response().response());
      pr->set_provider_assigned_message_id(in.planner_response().provider_assigned_message_id());
      break;
    }
    case Step::kGeneric:
      if (in.generic().result().has_step_render_info()) {
        *out->mutable_generic()->mutable_result()->mutable_step_render_info() =
            in.generic().result().step_render_info();
      }
      break;
    case Step::kErrorMessage: {
      const auto& em = in.error_message();
      auto* oem = out->mutable_error_message();
      oem->set_should_show_user(em.should_show_user());
      if (em.has_error()) {
        auto* e = oem->mutable_error();
        e->set_short_error(em.error().short_error());
        e->set_user_error_message(em.error().user_error_message());
        e->set_is_benign(em.error().is_benign());
      }
      break;
    }
    default:
      break;
  }
  return out;
}

void TruncateTrajectory(const Context& ctx, Trajectory& t, TrajectoryStepTruncator& truncator) {
  const int n = t.NumSteps();
  std::vector<StepPtr> steps;
  steps.reserve(n);
  for (int i = 0; i < n; ++i) steps.push_back(t.Step(i));
  for (int i = 0; i < n; ++i) {
    StepPtr s = std::move(steps[i]);
    if (s == nullptr) continue;
    if (s->status() != pb::NOCTRA_STEP_STATUS_CLEARED) s = truncator.TruncateStep(std::move(s));
    if (s != nullptr) t.SetStep(ctx, i, *s);
  }
}

}  // namespace hov::noctra::utils
