// A file's contents before and after a run of edit steps, rebuilt from the diffs the steps
// stored, and the edits of a trajectory that the user has not yet accepted or rejected.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/errors/errors.h"
#include "noctra/utils/steputils/trajectory.h"

namespace hov::noctra::utils {

struct FileContents {
  std::string contents;
  // The first edit created the file: it did not exist before.
  bool created = false;
};

// The old side of the step's edit. Fails for a step without edit and for an edit whose diff
// exceeded the storage limit.
Result<FileContents> GetFileContentsBeforeStep(const Step* step);

// The contents after applying the edits of one file, in trajectory order, to the contents
// before the first; `created` is that of the first step.
Result<FileContents> GetFileContentsAfterSteps(std::span<const StepPtr> steps);

// As GetFileContentsBeforeStep, but nullopt for a file the model created with this step.
Result<std::optional<std::string>> GetFileContentsOrNilBeforeStep(const Step* step);

// Ascending indices of the done edit steps of uri not yet acknowledged. A user's explicit edit
// counts only after a model edit of the same file.
std::vector<int> GetUnacknowledgedCodeEditStepIndicesForUri(const ReadOnlyTrajectory& traj,
                                                            std::string_view uri);
// The step at the first of those indices; null when none.
StepPtr GetFirstUnacknowledgedStep(const ReadOnlyTrajectory& traj, std::string_view uri);

// For each file with an unacknowledged edit, its contents before that edit; nullopt for a file
// the model created. Files whose contents cannot be rebuilt get no entry.
std::map<std::string, std::optional<std::string>> GetUriToLatestAcknowledgedContentsMap(
    const ReadOnlyTrajectory& traj);

}  // namespace hov::noctra::utils
