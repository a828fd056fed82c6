#include "noctra/utils/stepfiles/contents.h"

#include <set>

#include "language_server/diff_action/line_diff.h"
#include "noctra/utils/paths/pathtext.h"
#include "noctra/utils/stepfiles/targets.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {

namespace pb = ::brm::noctra_pb;

namespace {

Error NoEditError(const Step* step) {
  const auto type = step == nullptr ? pb::NOCTRA_STEP_TYPE_UNSPECIFIED : step->type();
  return Errorf("unsupported step type: %v", pb::NoctraStepType_Name(type));
}

Error StorageLimitError(const FileEdit& edit) {
  return Errorf("the diff for %s exceeded the storage limit and was not stored", edit.path());
}

// A block that is present without its lines recorded that the diff was too large to keep.
bool DiffWasDropped(const FileEdit& edit) {
  return edit.has_diff() && !edit.diff().has_unified_diff();
}

// The file a code-action step edits as its view names it: a command's target, else a create- or
// delete-file spec's path, else the result edit's URI. Unlike GetTargetUriFromCodeStep this never
// fails, so an edit whose spec names no file (a content-addressed command, a step without spec)
// still counts under the URI its result recorded.
std::string CodeActionViewTargetUri(const pb::NoctraStepCodeAction& ca) {
  const auto& spec = ca.action_spec();
  switch (spec.spec_case()) {
    case pb::ActionSpec::kCommand: {
      const auto& cmd = spec.command();
      switch (cmd.target_case()) {
        case pb::ActionSpecCommand::kFile:
          return cmd.file().absolute_uri();
        case pb::ActionSpecCommand::kLineRange:
          return cmd.line_range().absolute_uri();
        case pb::ActionSpecCommand::kCodeContext:
          return cmd.code_context().absolute_uri();
        case pb::ActionSpecCommand::kCciWithSubrange:
          return cmd.cci_with_subrange().cci().absolute_uri();
        default:
          break;
      }
      break;
    }
    case pb::ActionSpec::kCreateFile:
      return spec.create_file().path().absolute_uri();
    case pb::ActionSpec::kDeleteFile:
      return spec.delete_file().path().absolute_uri();
    default:
      break;
  }
  return ca.action_result().edit().absolute_uri();
}

// The URI and acknowledgement of a done edit step; nullopt for any other step.
struct EditTarget {
  std::string uri;
  pb::AcknowledgementType ack{};
};
std::optional<EditTarget> DoneEditTarget(const StepView& view) {
  if (view.GetStatus() != pb::NOCTRA_STEP_STATUS_DONE) return std::nullopt;
  const Step& step = view.step();
  if (view.GetType() == pb::NOCTRA_STEP_TYPE_CODE_ACTION) {
    return EditTarget{CodeActionViewTargetUri(step.code_action()),
                      step.code_action().acknowledgement_type()};
  }
  if (!step.has_generic()) return std::nullopt;
  auto payload = UnpackPayload(&step);
  const auto* fe = dynamic_cast<const FileEdit*>(payload.get());
  if (fe == nullptr) return std::nullopt;
  return EditTarget{PathToURI(fe->path()), fe->acknowledgement_type()};
}

}  // namespace

Result<FileContents> GetFileContentsBeforeStep(const Step* step) {
  auto edit = ExtractFileEdit(step);
  if (edit == nullptr) return NoEditError(step);
  if (DiffWasDropped(*edit)) return StorageLimitError(*edit);
  const auto* diff = edit->diff().has_unified_diff() ? &edit->diff().unified_diff() : nullptr;
  return FileContents{diff_action::UnifiedDiffToOldString(diff), edit->kind() == FileEdit::CREATE};
}

Result<FileContents> GetFileContentsAfterSteps(std::span<const StepPtr> steps) {
  if (steps.empty()) return New("no steps provided");
  HOV_ASSIGN_OR_RETURN(FileContents out, GetFileContentsBeforeStep(steps.front().get()));
  for (const StepPtr& step : steps) {
    auto edit = ExtractFileEdit(step.get());
    if (edit == nullptr) return NoEditError(step.get());
    if (DiffWasDropped(*edit)) return StorageLimitError(*edit);
    const auto& block = edit->diff();
    const bool whole_file = edit->kind() == FileEdit::CREATE || edit->kind() == FileEdit::OVERWRITE;
    if (whole_file && block.has_unified_diff() && block.start_line() == 0 &&
        block.end_line() == 0) {
      out.contents = diff_action::UnifiedDiffToNewString(&block.unified_diff());
      continue;
    }
    HOV_ASSIGN_OR_RETURN(out.contents,
                         diff_action::ApplyDiffBlock(out.contents,
                                                     edit->has_diff() ? &block : nullptr));
  }
  return out;
}

Result<std::optional<std::string>> GetFileContentsOrNilBeforeStep(const Step* step) {
  HOV_ASSIGN_OR_RETURN(FileContents before, GetFileContentsBeforeStep(step));
  if (before.created && step->metadata().source() == pb::NOCTRA_STEP_SOURCE_MODEL) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(before.contents));
}

std::vector<int> GetUnacknowledgedCodeEditStepIndicesForUri(const ReadOnlyTrajectory& traj,
                                                            std::string_view uri) {
  std::vector<int> out;
  bool model_edit_seen = false;
  const int n = traj.NumSteps();
  for (int i = 0; i < n; ++i) {
    StepViewPtr view = traj.StepView(i);
    if (view == nullptr) continue;
    auto target = DoneEditTarget(*view);
    if (!target || target->ack != pb::ACKNOWLEDGEMENT_TYPE_UNSPECIFIED || target->uri != uri) {
      continue;
    }
    const auto* md = view->GetMetadata();
    const auto source = md == nullptr ? pb::NOCTRA_STEP_SOURCE_UNSPECIFIED : md->source();
    if (source == pb::NOCTRA_STEP_SOURCE_MODEL) {
      model_edit_seen = true;
    } else if (source == pb::NOCTRA_STEP_SOURCE_USER_EXPLICIT && !model_edit_seen) {
      // The user's own edits before any model edit are not the agent's to accept or reject.
      continue;
    }
    out.push_back(i);
  }
  return out;
}

StepPtr GetFirstUnacknowledgedStep(const ReadOnlyTrajectory& traj, std::string_view uri) {
  auto indices = GetUnacknowledgedCodeEditStepIndicesForUri(traj, uri);
  if (indices.empty()) return nullptr;
  return traj.Step(indices.front());
}

std::map<std::string, std::optional<std::string>> GetUriToLatestAcknowledgedContentsMap(
    const ReadOnlyTrajectory& traj) {
  std::set<std::string> uris;
  const int n = traj.NumSteps();
  for (int i = 0; i < n; ++i) {
    StepViewPtr view = traj.StepView(i);
    if (view == nullptr) continue;
    auto uri = GetTargetUriFromCodeStep(*view);
    if (uri.ok()) uris.insert(*std::move(uri));
  }
  std::map<std::string, std::optional<std::string>> out;
  for (const std::string& uri : uris) {
    StepPtr first = GetFirstUnacknowledgedStep(traj, uri);
    if (first == nullptr) continue;
    auto contents = GetFileContentsOrNilBeforeStep(first.get());
    if (!contents.ok()) continue;
    out.emplace(uri, *std::move(contents));
  }
  return out;
}

}  // namespace hov::noctra::utils
