#include "noctra/utils/turndiff/turndiff.h"

#include <memory>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json/json.h"
#include "base/json/parse.h"
#include "base/log/log.h"
#include "language_server/diff_action/line_diff.h"
#include "noctra/utils/helpers/values.h"
#include "noctra/rehydration/rehydration.h"
#include "noctra/utils/overlay/overlay.h"
#include "noctra/utils/stepfiles/targets.h"
#include "noctra/utils/truncator/truncator.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "utils/errorreport/errorreport.h"
#include "utils/truncate/truncate.h"

namespace hov::noctra::utils {
namespace {

using brm::language_server_pb::FileDiffData;
using brm::language_server_pb::GetTurnDiffResponse;
using brm::noctra_pb::ActionResultEdit;

// Diff previews beyond this size are cut; clients only show the start.
constexpr int64_t kMaxPreviewBytes = 512000;
constexpr std::string_view kTruncatedMarker = "\n... [truncated for diff preview]";

bool IsNotApplicable(const Error& err) {
  return Is(err, ErrTurnDiffComputerNotApplicable) ||
         Is(err, overlay::ErrTurnDiffComputerNotApplicable);
}

void CapPreview(std::string& text) {
  if (static_cast<int64_t>(text.size()) <= kMaxPreviewBytes) return;
  text.resize(::hov::utils::CutOffEnd(text, kMaxPreviewBytes).size());
  text.append(kTruncatedMarker);
}

// Notebooks nested deeper than this are diffed unchanged: converting the numbers and writing
// the document back both recurse once per level, so a crafted file nested a few hundred thousand
// levels deep would overflow the stack. Real notebooks nest a handful of levels.
constexpr int kMaxNotebookDepth = 1000;

// Numbers of notebooks are read as doubles, as every JSON reader of notebooks does.
void IntegersToDoubles(nlohmann::json& v) {
  if (v.is_number_integer()) {
    v = v.get<double>();
  } else if (v.is_structured()) {
    for (auto& child : v) IntegersToDoubles(child);
  }
}

struct TurnFileEdits {
  const ActionResultEdit* first_edit = nullptr;
  const ActionResultEdit* last_edit = nullptr;
  bool is_artifact_file = false;
};

}  // namespace

bool IsUserExplicitInputStep(const ReadOnlyTrajectory& t, int index) {
  auto header = t.StepHeader(index);
  if (header == nullptr || header->type != brm::noctra_pb::NOCTRA_STEP_TYPE_USER_INPUT) {
    return false;
  }
  auto view = t.StepView(index);
  const auto* md = view ? view->GetMetadata() : nullptr;
  return md != nullptr && md->source() == brm::noctra_pb::NOCTRA_STEP_SOURCE_USER_EXPLICIT;
}

std::string SanitizeNotebookForDiff(std::string_view text) {
  if (text.empty()) return std::string();
  // Too deep a notebook fails to parse and is diffed unchanged.
  Result<nlohmann::json> parsed =
      json::Parse<nlohmann::json>(text, {.max_depth = kMaxNotebookDepth});
  if (!parsed.ok() || !parsed->is_object()) return std::string(text);
  nlohmann::json& doc = *parsed;
  auto cells = doc.find("cells");
  if (cells == doc.end() || !cells->is_array()) return std::string(text);
  for (auto& cell : *cells) {
    if (cell.is_object() && cell.contains("outputs")) cell["outputs"] = nlohmann::json::array();
  }
  IntegersToDoubles(doc);
  return json::EncodeIndent(doc, "", "  ");
}

Result<FileDiffMap> VtwsTurnDiffComputer::ComputeDiff(const Context&, const ReadOnlyTrajectory&,
                                                      int, int, const IncludeFunc&) {
  return ErrTurnDiffComputerNotApplicable;
}

Result<FileDiffMap> TrajectoryTurnDiffComputer::ComputeDiff(const Context&,
                                                            const ReadOnlyTrajectory& t,
                                                            int start, int end_exclusive,
                                                            const IncludeFunc& include) {
  std::map<std::string, TurnFileEdits> files;
  std::vector<StepPtr> keep;  // the edits point into these steps
  for (int i = start; i < end_exclusive; ++i) {
    auto header = t.StepHeader(i);
    if (header == nullptr || header->type != brm::noctra_pb::NOCTRA_STEP_TYPE_CODE_ACTION) {
      continue;
    }
    StepPtr step = t.Step(i);
    if (step == nullptr || !step->has_code_action()) continue;
    const auto& ca = step->code_action();
    if (artifacts_only_ && !ca.is_artifact_file()) continue;
    if (!ca.action_result().has_edit()) continue;
    const ActionResultEdit& edit = ca.action_result().edit();
    // The view's target: the file the action spec names, else the one the edit reports.
    std::string uri = edit.absolute_uri();
    if (auto view = t.StepView(i)) {
      if (auto target = GetTargetUriFromCodeStep(*view); target.ok()) uri = *std::move(target);
    }
    if (include && !include(uri)) continue;
    TurnFileEdits& f = files[uri];
    if (f.first_edit == nullptr) f.first_edit = &edit;
    f.last_edit = &edit;
    if (ca.is_artifact_file()) f.is_artifact_file = true;
    keep.push_back(std::move(step));
  }
  FileDiffMap out;
  for (const auto& [uri, f] : files) {
    std::string old_text = diff_action::UnifiedDiffToOldString(
        f.first_edit->diff().has_unified_diff() ? &f.first_edit->diff().unified_diff() : nullptr);
    const auto* last_ud =
        f.last_edit->diff().has_unified_diff() ? &f.last_edit->diff().unified_diff() : nullptr;
    HOV_ASSIGN_OR_RETURN(std::string new_text,
                         diff_action::ApplyDiffBlock(diff_action::UnifiedDiffToOldString(last_ud),
                                                     &f.last_edit->diff()));
    HOV_ASSIGN_OR_RETURN(auto ud, diff_action::GetUnifiedDiffSplitFn(
                                      old_text, new_text, ::hov::utils::OsAwareSplitLines));
    FileDiffData d;
    for (const auto& line : ud.lines()) {
      if (line.type() == brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_INSERT) {
        d.set_additions(d.additions() + 1);
      } else if (line.type() == brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_DELETE) {
        d.set_deletions(d.deletions() + 1);
      }
    }
    d.set_original_contents(std::move(old_text));
    d.set_modified_contents(std::move(new_text));
    d.set_is_artifact_file(f.is_artifact_file);
    out.emplace(uri, std::move(d));
  }
  return out;
}

void FilterTurnDiffResponse(GetTurnDiffResponse& response,
                            const std::vector<std::string>& file_uris, bool stats_only) {
  auto& diffs = *response.mutable_file_diffs();
  if (!file_uris.empty()) {
    const std::set<std::string_view> keep(file_uris.begin(), file_uris.end());
    for (auto it = diffs.begin(); it != diffs.end();) {
      it = keep.contains(it->first) ? std::next(it) : diffs.erase(it);
    }
  }
  int32_t additions = 0, deletions = 0;
  for (auto& [uri, d] : diffs) {
    if (stats_only) {
      d.clear_original_contents();
      d.clear_modified_contents();
    }
    additions += d.additions();
    deletions += d.deletions();
  }
  response.set_total_additions(additions);
  response.set_total_deletions(deletions);
}

GetTurnDiffResponse GetTurnDiffWithOptions(const Context& ctx,
                                           std::shared_ptr<ReadOnlyTrajectory> given,
                                           int step_index,
                                           const workspace_manager::WorkspaceInfos& infos,
                                           const TurnDiffOptions& options) {
  GetTurnDiffResponse response;
  if (given == nullptr) return response;
  // Edits made by generic tool steps are only visible once the steps are rehydrated. The
  // snapshot finder belongs to the stored record under any wrappers; wrappers do not offer it.
  const auto rehydrating = rehydration::NewRehydratingReadOnlyTrajectory(std::move(given));
  const ReadOnlyTrajectory& t = *rehydrating;
  std::shared_ptr<const trajectory::ExecutionSnapshotFinder> finder =
      std::dynamic_pointer_cast<const trajectory::ExecutionSnapshotFinder>(
          rehydration::UnwrapReadOnlyTrajectory(rehydrating));

  const int n = t.NumSteps();
  int start = 0;
  for (int i = std::min(step_index, n - 1); i >= 0; --i) {
    if (!IsUserExplicitInputStep(t, i)) continue;
    start = i;
    StepPtr shared = t.Step(i);
    if (shared == nullptr) break;
    // The client shows the message, not the state and configuration that came with it.
    Step step(*shared);
    shared.reset();
    if (step.status() != brm::noctra_pb::NOCTRA_STEP_STATUS_CLEARED) {
      if (Error err = truncator::TruncateStepInPlace(&step)) {
        errorreport::ReportErrorContext(ctx, err);
      }
    }
    if (step.has_user_input()) response.mutable_user_input()->Swap(step.mutable_user_input());
    break;
  }
  int end = n;
  // 64-bit: the index comes from a request, and INT_MAX + 1 must not wrap to the first step.
  for (int64_t i = std::max<int64_t>(int64_t{step_index} + 1, 0); i < n; ++i) {
    if (IsUserExplicitInputStep(t, static_cast<int>(i))) {
      end = static_cast<int>(i);
      break;
    }
  }

  IncludeFunc include;
  std::set<std::string_view> wanted;
  if (!options.FileURIs.empty()) {
    wanted.insert(options.FileURIs.begin(), options.FileURIs.end());
    include = [&wanted](std::string_view uri) { return wanted.contains(uri); };
  }

  FileDiffMap merged;
  bool snapshot_succeeded = false;
  VtwsTurnDiffComputer vtws(infos, std::move(finder));
  overlay::TurnDiffComputer overlay_computer(infos);
  const std::pair<std::string_view, TurnDiffComputer*> sources[] = {
      {"*turndiff.VtwsTurnDiffComputer", &vtws}, {"*overlay.TurnDiffComputer", &overlay_computer}};
  for (const auto& [type_name, source] : sources) {
    auto r = source->ComputeDiff(ctx, t, start, end, include);
    if (!r.ok()) {
      if (IsNotApplicable(r.error())) continue;
      errorreport::ReportErrorContext(ctx, r.error());
      log::WarningContextf(ctx, "TurnDiffComputer %s failed, skipping: %v",
                           type_name, r.error());
      continue;
    }
    snapshot_succeeded = true;
    for (auto& [uri, d] : *r) merged[uri] = std::move(d);
  }
  TrajectoryTurnDiffComputer from_trajectory(/*artifacts_only=*/snapshot_succeeded);
  if (auto r = from_trajectory.ComputeDiff(ctx, t, start, end, include); r.ok()) {
    for (auto& [uri, d] : *r) merged.try_emplace(uri, std::move(d));
  } else if (!Is(r.error(), ErrTurnDiffComputerNotApplicable)) {
    errorreport::ReportErrorContext(ctx, r.error());
    log::WarningContextf(ctx, "TrajectoryTurnDiffComputer failed: %v", r.error());
  }

  auto& diffs = *response.mutable_file_diffs();
  for (auto& [uri, d] : merged) {
    if (!options.StatsOnly) {
      if (uri.ends_with(".ipynb")) {
        d.set_original_contents(SanitizeNotebookForDiff(d.original_contents()));
        d.set_modified_contents(SanitizeNotebookForDiff(d.modified_contents()));
      }
      CapPreview(*d.mutable_original_contents());
      CapPreview(*d.mutable_modified_contents());
    }
    diffs[uri] = std::move(d);
  }
  response.set_turn_start_index(start);
  response.set_turn_end_index_exclusive(end);
  FilterTurnDiffResponse(response, options.FileURIs, options.StatsOnly);
  return response;
}

}  // namespace hov::noctra::utils
