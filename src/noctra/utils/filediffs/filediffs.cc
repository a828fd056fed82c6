#include "noctra/utils/filediffs/filediffs.h"

#include <memory>
#include <set>

#include <openssl/sha.h>

#include "language_server/diff_action/line_diff.h"
#include "language_server_pb/language_server.pb.h"
#include "noctra/rehydration/rehydration.h"
#include "noctra/utils/helpers/values.h"
#include "noctra/utils/paths/pathtext.h"
#include "noctra/utils/stepfiles/targets.h"
#include "noctra/utils/steputils/queries.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "utils/encoding/encoding.h"
#include "utils/errorreport/errorreport.h"

namespace hov::noctra::utils {
namespace {

using brm::noctra_pb::NoctraStepCheckpoint;
using brm::noctra_pb::TrajectoryFileDiff;

constexpr std::string_view kFileDiffsSectionKey = "file_diffs";

bool IsEditStepType(brm::noctra_pb::NoctraStepType type) {
  return type == brm::noctra_pb::NOCTRA_STEP_TYPE_CODE_ACTION ||
         type == brm::noctra_pb::NOCTRA_STEP_TYPE_GENERIC;
}

bool IsIndexOnly(const TrajectoryFileDiff& d) {
  return d.has_first_touched_step_index() && d.has_last_touched_step_index() &&
         d.original_content().empty() && d.modified_content().empty();
}

std::string Valid(std::string_view s) { return ::hov::utils::ToValidUTF8StringWithReplacement(s); }

TrajectoryFileDiffs ComputeTrajectoryFileDiffsFromIndex(const ReadOnlyTrajectory& t, int first,
                                                        TrajectoryFileDiffs diffs) {
  const int n = t.NumSteps();
  for (int i = std::max(first, 0); i < n; ++i) {
    auto header = t.StepHeader(i);
    if (header == nullptr || !IsEditStepType(header->type)) continue;
    if (StepPtr step = t.Step(i)) UpdateTrajectoryFileDiffsForStep(diffs, *step, i);
  }
  return diffs;
}

bool HasPotentialFileEditStepsBefore(const ReadOnlyTrajectory& t, int index) {
  for (int i = 0; i < index && i < t.NumSteps(); ++i) {
    auto header = t.StepHeader(i);
    if (header != nullptr && IsEditStepType(header->type)) return true;
  }
  return false;
}

TrajectoryFileDiffs ComputeTrajectoryFileDiffsFromCheckpoint(const ReadOnlyTrajectory& t,
                                                             const NoctraStepCheckpoint& cp,
                                                             int cp_index) {
  // Older checkpoints without file diffs fall back to the checkpoint before them; the loop
  // replaces the recursion of that rule.
  const NoctraStepCheckpoint* current = &cp;
  CheckpointResult holder;
  for (int index = cp_index;;) {
    TrajectoryFileDiffs diffs;
    for (const auto& section : current->accumulated_sections()) {
      if (section.key() != kFileDiffsSectionKey) continue;
      for (const auto& item : section.items()) {
        if (!item.has_value()) {
          errorreport::ReportError(
              Errorf("skipping accumulated file diff item %q with nil value", item.id()));
          continue;
        }
        TrajectoryFileDiff d;
        if (!item.value().UnpackTo(&d)) {
          errorreport::ReportError(
              Errorf("failed to unmarshal accumulated file diff item %q: %w", item.id(),
                     New("value is not a packed TrajectoryFileDiff")));
          continue;
        }
        diffs.push_back(std::move(d));
      }
      break;
    }
    if (diffs.empty()) {
      diffs.assign(current->trajectory_file_diffs().begin(),
                   current->trajectory_file_diffs().end());
    }
    if (!diffs.empty() || current->accumulated_sections_size() > 0 ||
        !HasPotentialFileEditStepsBefore(t, index)) {
      return ComputeTrajectoryFileDiffsFromIndex(t, index + 1, std::move(diffs));
    }
    holder = GetNthCheckpointStepBeforeIndex(t, 0, index);
    if (holder.index < 0) return ComputeTrajectoryFileDiffsFromIndex(t, 0, {});
    // A checkpoint step without its payload holds no file diffs.
    current = holder.value ? holder.value.get() : &NoctraStepCheckpoint::default_instance();
    index = holder.index;
  }
}

// The touch steps are read rehydrated, so that edits packed in a form ExtractFileEdit does not
// unpack (the older packing of a typed step) still rebuild. Rehydrating a typed step returns it
// unchanged, also when the trajectory already rehydrates.
Result<std::shared_ptr<const FileEdit>> EditAtStep(const ReadOnlyTrajectory& t, int index) {
  StepPtr step = rehydration::RehydrateStep(t.Step(index));
  if (step != nullptr && step->status() == brm::noctra_pb::NOCTRA_STEP_STATUS_CLEARED) {
    return Errorf("step %d: %w", index, ErrTouchStepCleared);
  }
  auto edit = ExtractFileEdit(step.get());
  if (edit == nullptr || !edit->has_diff() || !edit->diff().has_unified_diff()) {
    return Errorf("step %d has no edit diff", index);
  }
  return edit;
}

// The text after an edit: the new side for a created file, else the block applied to the
// text the edit saw.
Result<std::string> NewText(const FileEdit& edit, const std::string& old_text) {
  if (edit.kind() == brm::noctra::core::tools::FileEdit::CREATE) {
    return diff_action::UnifiedDiffToNewString(&edit.diff().unified_diff());
  }
  return diff_action::ApplyDiffBlock(old_text, &edit.diff());
}

}  // namespace

std::string ContentHash(std::string_view text) {
  const std::string valid = Valid(text);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(valid.data()), valid.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

int UpdateTrajectoryFileDiffsForStep(TrajectoryFileDiffs& diffs, const Step& step, int index) {
  auto edit = ExtractFileEdit(&step);
  if (edit == nullptr || edit->path().empty() || !edit->has_diff() ||
      !edit->diff().has_unified_diff()) {
    return -1;
  }
  std::string uri = PathToURI(edit->path());
  const std::string old_text = diff_action::UnifiedDiffToOldString(&edit->diff().unified_diff());
  auto new_text = NewText(*edit, old_text);
  if (!new_text.ok()) return -1;  // an edit that cannot be replayed leaves the file as it was

  const bool by_model = step.metadata().source() == brm::noctra_pb::NOCTRA_STEP_SOURCE_MODEL;
  int pos = -1;
  for (size_t i = 0; i < diffs.size(); ++i) {
    if (diffs[i].uri() == uri) {
      pos = static_cast<int>(i);
      break;
    }
  }
  std::string base;
  bool has_model_edited = by_model;
  bool carried_noop = false;
  std::string hash;
  std::optional<uint32_t> first_touch;
  bool index_only = false;
  if (pos >= 0) {
    const TrajectoryFileDiff& e = diffs[pos];
    base = e.original_content();
    has_model_edited = e.has_model_edited() || by_model;
    carried_noop = e.is_noop();
    hash = e.original_content_hash();
    if (e.has_first_touched_step_index()) first_touch = e.first_touched_step_index();
    index_only = IsIndexOnly(e);
  } else {
    base = old_text;
    first_touch = static_cast<uint32_t>(index);
  }
  if (first_touch.has_value() && hash.empty() && !index_only) hash = ContentHash(base);

  bool is_noop;
  if (!index_only) {
    is_noop = *new_text == base;
  } else if (!hash.empty()) {
    is_noop = ContentHash(*new_text) == hash;
  } else {
    is_noop = carried_noop && *new_text == old_text;
  }

  TrajectoryFileDiff entry;
  entry.set_uri(std::move(uri));
  entry.set_is_artifact_file(edit->is_artifact_file());
  if (step.metadata().has_completed_at()) {
    *entry.mutable_last_modified_at() = step.metadata().completed_at();
  }
  entry.set_has_model_edited(has_model_edited);
  if (first_touch.has_value()) entry.set_first_touched_step_index(*first_touch);
  entry.set_last_touched_step_index(static_cast<uint32_t>(index));
  entry.set_is_noop(is_noop);
  entry.set_original_content_hash(std::move(hash));
  if (!first_touch.has_value()) {
    entry.set_original_content(Valid(base));
    entry.set_modified_content(Valid(*new_text));
  }
  if (pos >= 0) {
    diffs[pos] = std::move(entry);
    return pos;
  }
  diffs.push_back(std::move(entry));
  return static_cast<int>(diffs.size()) - 1;
}

TrajectoryFileDiffs ComputeTrajectoryFileDiffs(const ReadOnlyTrajectory& given) {
  // The entries must not depend on how the caller reads the trajectory: checkpoints store lists
  // replayed from the stored steps, and a rehydrating wrapper rebuilds steps and headers. So the
  // replay peels such wrappers off; texts are rebuilt later from rehydrated touch steps. The
  // unwrapping works on shared pointers, so the caller's trajectory is lent through one that owns
  // nothing (the wrapped trajectories it yields are owned by the wrappers, which outlive this
  // call); only const reads follow.
  std::shared_ptr<ReadOnlyTrajectory> stored = rehydration::UnwrapReadOnlyTrajectory(
      std::shared_ptr<ReadOnlyTrajectory>(std::shared_ptr<void>(),
                                          const_cast<ReadOnlyTrajectory*>(&given)));
  const ReadOnlyTrajectory& t = *stored;
  CheckpointResult cp = GetNthCheckpointStepFromEnd(t, 0);
  if (cp.index < 0) return ComputeTrajectoryFileDiffsFromIndex(t, 0, {});
  return ComputeTrajectoryFileDiffsFromCheckpoint(
      t, cp.value ? *cp.value : NoctraStepCheckpoint::default_instance(), cp.index);
}

Result<std::pair<std::string, std::string>> ReconstructFileDiffContents(
    const ReadOnlyTrajectory& t, const TrajectoryFileDiff& entry) {
  const int64_t first = entry.first_touched_step_index();
  const int64_t last = entry.last_touched_step_index();
  if (last < first || last >= t.NumSteps()) {
    return Errorf("index-only diff for %q has invalid touch range [%d, %d]", entry.uri(), first,
                  last);
  }
  HOV_ASSIGN_OR_RETURN(auto first_edit, EditAtStep(t, static_cast<int>(first)));
  auto last_edit = first_edit;
  if (last != first) {
    HOV_ASSIGN_OR_RETURN(last_edit, EditAtStep(t, static_cast<int>(last)));
  }
  std::string original = diff_action::UnifiedDiffToOldString(&first_edit->diff().unified_diff());
  auto modified = NewText(
      *last_edit, diff_action::UnifiedDiffToOldString(&last_edit->diff().unified_diff()));
  if (!modified.ok()) {
    return Errorf("applying last touch diff for %q: %w", entry.uri(), modified.error());
  }
  return std::make_pair(Valid(original), Valid(*modified));
}

brm::language_server_pb::GetTrajectoryFileDiffsResponse GetTrajectoryFileDiffs(
    const Context& ctx, const ReadOnlyTrajectory& t, const std::vector<std::string>& uris) {
  brm::language_server_pb::GetTrajectoryFileDiffsResponse response;
  const std::set<std::string_view> wanted(uris.begin(), uris.end());
  for (TrajectoryFileDiff& entry : ComputeTrajectoryFileDiffs(t)) {
    if (!wanted.empty() && !wanted.contains(entry.uri())) continue;
    if (IsIndexOnly(entry)) {
      auto texts = ReconstructFileDiffContents(t, entry);
      if (!texts.ok()) {
        if (!Is(texts.error(), ErrTouchStepCleared)) {
          errorreport::ReportErrorContext(ctx, texts.error());
        }
        response.add_unavailable_uris(entry.uri());
        continue;
      }
      entry.set_original_content(std::move(texts->first));
      entry.set_modified_content(std::move(texts->second));
    }
    entry.set_is_noop(entry.original_content() == entry.modified_content());
    *response.add_diffs() = std::move(entry);
  }
  return response;
}

}  // namespace hov::noctra::utils
