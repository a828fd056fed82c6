#include "noctra/utils/summaries/summaries.h"

#include <algorithm>
#include <utility>

#include "base/strings/strings.h"
#include "base/utf8/utf8.h"
#include "noctra/utils/truncator/truncator.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "utils/truncate/truncate.h"
#include "vostra_noctra_pb/vostra_noctra.pb.h"

namespace hov::noctra::utils {

namespace pb = ::brm::noctra_pb;

SorvaneSummaryOption WithNotFullyIdle(bool not_fully_idle) {
  return [not_fully_idle](SorvaneSummaryConfig& c) { c.not_fully_idle = not_fully_idle; };
}
SorvaneSummaryOption WithSummaryLookup(SummaryLookup lookup) {
  return [lookup = std::move(lookup)](SorvaneSummaryConfig& c) { c.summary_lookup = lookup; };
}
SorvaneSummaryOption WithKilled(bool killed) {
  return [killed](SorvaneSummaryConfig& c) { c.killed = killed; };
}
SorvaneSummaryOption WithForkProvenance(bool enabled) {
  return [enabled](SorvaneSummaryConfig& c) { c.fork_provenance_enabled = enabled; };
}
SorvaneSummaryOption WithBackgroundTaskCount(int64_t count) {
  const auto n = static_cast<uint32_t>(std::clamp<int64_t>(count, 0, UINT32_MAX));
  return [n](SorvaneSummaryConfig& c) { c.background_task_count = n; };
}
SorvaneSummaryOption WithHasRunningSubagents(bool running) {
  return [running](SorvaneSummaryConfig& c) { c.has_running_subagents = running; };
}

namespace {

constexpr int kPreviewSteps = 50;
constexpr int64_t kMaxPreviewBytes = 500;

absl::Time ToTime(const google::protobuf::Timestamp& ts) {
  return absl::FromUnixSeconds(ts.seconds()) + absl::Nanoseconds(ts.nanos());
}
absl::Time TimeOr(bool has, const google::protobuf::Timestamp& ts) {
  return has ? ToTime(ts) : ZeroTime();
}
void SetTime(google::protobuf::Timestamp* ts, absl::Time t) {
  const absl::Duration since = t - absl::UnixEpoch();
  const int64_t secs = absl::ToInt64Seconds(absl::Floor(since, absl::Seconds(1)));
  ts->set_seconds(secs);
  ts->set_nanos(static_cast<int32_t>(absl::ToInt64Nanoseconds(since - absl::Seconds(secs))));
}

bool IsEmptyHeader(const StepHeader& h) {
  return h.type == pb::NoctraStepType{} && h.status == pb::NoctraStepStatus{} &&
         !h.has_subtrajectory && h.metadata == nullptr;
}

void AddWaitingStep(SorvaneTrajectorySummary& s, StepPtr step, int index,
                    TrajectoryStepTruncator* truncator) {
  if (step == nullptr) return;
  if (truncator != nullptr) step = truncator->TruncateStep(std::move(step));
  if (step == nullptr) return;
  auto* w = s.add_waiting_steps();
  *w->mutable_step() = *step;
  w->set_step_index(static_cast<uint32_t>(index));
}

}  // namespace

std::string TruncateSummaryPreview(std::string_view text) {
  text = strings::TrimSpace(text);
  if (text.empty()) return "";
  text = strings::TrimSpace(text.substr(0, text.find('\n')));
  return std::string(::hov::utils::CutOffEnd(text, kMaxPreviewBytes));
}

std::string GetTrajectorySummaryPreview(const ReadOnlyTrajectory& t, const SummaryLookup& lookup) {
  const int n = std::min(kPreviewSteps, t.NumSteps());
  std::string fallback, preferred;
  bool checkpoint_seen = false;
  for (int i = 0; i < n; ++i) {
    StepHeaderPtr h = t.StepHeader(i);
    if (h == nullptr || h->status != pb::NOCTRA_STEP_STATUS_DONE) continue;
    if (h->type == pb::NOCTRA_STEP_TYPE_USER_INPUT && preferred.empty()) {
      StepViewPtr v = t.StepView(i);
      if (v == nullptr) continue;
      std::string_view text = strings::TrimSpace(v->step().user_input().user_response());
      if (fallback.empty()) fallback = text;
      if (text.find(' ') != std::string_view::npos) preferred = text;
    } else if (h->type == pb::NOCTRA_STEP_TYPE_CHECKPOINT && !checkpoint_seen) {
      checkpoint_seen = true;
      StepViewPtr v = t.StepView(i);
      if (v == nullptr) continue;
      std::string intent = TruncateSummaryPreview(v->step().checkpoint().user_intent());
      if (!intent.empty()) return intent;
    }
  }
  std::string candidate = !preferred.empty() ? std::move(preferred) : std::move(fallback);
  if (candidate.empty() && lookup) {
    if (auto battle = t.LastBattleModeInfo()) {
      for (const auto& child : battle->children_conversation_ids()) {
        SorvaneTrajectorySummaryPtr s = lookup(child);
        if (s != nullptr && !s->summary().empty()) {
          candidate = s->summary();
          break;
        }
      }
    }
  }
  return TruncateSummaryPreview(candidate);
}

std::unique_ptr<SorvaneTrajectorySummary> TrajectoryToSorvaneSummary(
    const Context& /*ctx*/, const ReadOnlyTrajectory& t, pb::SorvaneRunStatus status,
    TrajectoryStepTruncator* truncator, const std::vector<SorvaneSummaryOption>& opts) {
  SorvaneSummaryConfig cfg;
  for (const auto& opt : opts) {
    if (opt) opt(cfg);
  }
  auto s = std::make_unique<SorvaneTrajectorySummary>();
  s->set_summary(GetTrajectorySummaryPreview(t, cfg.summary_lookup));
  const int n = t.NumSteps();
  const auto md = t.Metadata();

  if (n > 0) {
    StepHeaderPtr ref;
    bool user_input_seen = false;
    for (int i = n - 1; i >= 0; --i) {
      StepHeaderPtr h = t.StepHeader(i);
      if (h == nullptr || IsEmptyHeader(*h)) continue;
      if (ref == nullptr && h->type != pb::NOCTRA_STEP_TYPE_CHECKPOINT) ref = h;
      if (h->status == pb::NOCTRA_STEP_STATUS_WAITING) {
        AddWaitingStep(*s, t.Step(i), i, truncator);
      } else if (h->has_subtrajectory) {
        for (int k = t.StepSubtrajectoryLen(i) - 1; k >= 0; --k) {
          if (t.StepSubtrajectoryStepStatus(i, k) == pb::NOCTRA_STEP_STATUS_WAITING) {
            AddWaitingStep(*s, t.StepSubtrajectoryStep(i, k), i, truncator);
            break;
          }
        }
      }
      if (!user_input_seen && h->type == pb::NOCTRA_STEP_TYPE_USER_INPUT) {
        user_input_seen = true;
        s->set_last_user_input_step_index(static_cast<uint32_t>(i));
        SetTime(s->mutable_last_user_input_time(), h->CreatedAt());
      }
      if (ref != nullptr && user_input_seen) break;
    }
    for (int i = 0; ref == nullptr && i < n; ++i) {
      StepHeaderPtr h = t.StepHeader(i);
      if (h != nullptr && !IsEmptyHeader(*h)) ref = h;
    }

    absl::Time modified = ZeroTime();
    if (ref != nullptr && ref->metadata != nullptr) {
      const auto& m = *ref->metadata;
      modified = std::max({TimeOr(m.has_created_at(), m.created_at()),
                           TimeOr(m.has_viewable_at(), m.viewable_at()),
                           TimeOr(m.has_finished_generating_at(), m.finished_generating_at()),
                           TimeOr(m.has_completed_at(), m.completed_at())});
    }
    if (md != nullptr && md->has_created_at()) {
      modified = std::max(modified, ToTime(md->created_at()));
    }
    SetTime(s->mutable_last_modified_time(), modified);
  }

  if (md != nullptr && !md->parent_conversation_id().empty()) {
    if (cfg.killed.has_value()) {
      s->set_killed(*cfg.killed);
    } else if (cfg.summary_lookup) {
      SorvaneTrajectorySummaryPtr own = cfg.summary_lookup(t.SorvaneID());
      if (own != nullptr && own->has_killed()) s->set_killed(own->killed());
    }
  }

  if (cfg.fork_provenance_enabled) {
    const std::string self = t.SorvaneID();
    for (int i = t.NumParentReferences() - 1; i >= 0; --i) {
      const auto& ref = t.ParentReference(i);
      if (ref.trajectory_type() == pb::NOCTRA_TRAJECTORY_TYPE_SIDE_QUESTION) continue;
      if (ref.reference_type() != pb::NOCTRA_TRAJECTORY_REFERENCE_TYPE_FORK &&
          ref.reference_type() != pb::NOCTRA_TRAJECTORY_REFERENCE_TYPE_THOUGHT_REWRITE) {
        continue;
      }
      if (ref.conversation_id().empty() || ref.conversation_id() == self) continue;
      s->set_fork_parent_conversation_id(ref.conversation_id());
      break;
    }
  }

  s->set_step_count(static_cast<uint32_t>(n));
  s->set_trajectory_id(t.TrajectoryID());
  s->set_status(status);
  if (md != nullptr) {
    if (md->has_created_at()) *s->mutable_created_time() = md->created_at();
    s->mutable_workspaces()->CopyFrom(md->workspaces());
    *s->mutable_trajectory_metadata() = std::move(*truncator::DisplayMetadata(md.get()));
  }
  if (auto battle = t.LastBattleModeInfo()) *s->mutable_battle_mode_info() = *battle;
  s->set_not_fully_idle(cfg.not_fully_idle);
  s->set_trajectory_type(t.TrajectoryType());
  if (const int e = t.NumExecutorMetadatas(); e > 0) {
    s->set_latest_executor_termination_reason(t.ExecutorMetadata(e - 1).termination_reason());
  }
  s->set_background_task_count(cfg.background_task_count);
  s->set_has_running_subagents(cfg.has_running_subagents);
  return s;
}

void StripSummaryTrajectoryMetadata(SorvaneTrajectorySummary* summary) {
  if (summary == nullptr) return;
  if (summary->has_trajectory_metadata()) {
    *summary->mutable_trajectory_metadata() =
        std::move(*truncator::DisplayMetadata(&summary->trajectory_metadata()));
  }
  if (!summary->summary().empty()) {
    summary->set_summary(TruncateSummaryPreview(summary->summary()));
  }
}

}  // namespace hov::noctra::utils
