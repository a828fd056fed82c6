// Per-file diffs over a whole conversation, built by replaying the edit steps after the newest
// checkpoint. Entries normally hold only the indexes of the first and last steps that touched a
// file and a hash of its original text (index-only entries); the texts are rebuilt from those
// two steps when a client asks for them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "noctra/utils/steputils/trajectory.h"

namespace brm::language_server_pb {
class GetTrajectoryFileDiffsResponse;
}  // namespace brm::language_server_pb
namespace brm::noctra_pb {
class TrajectoryFileDiff;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

using TrajectoryFileDiffs = std::vector<brm::noctra_pb::TrajectoryFileDiff>;

TrajectoryFileDiffs ComputeTrajectoryFileDiffs(const ReadOnlyTrajectory& t);

// Folds one step into `diffs` (changed in place); returns the position of the changed entry,
// or -1 when the step changed nothing.
int UpdateTrajectoryFileDiffsForStep(TrajectoryFileDiffs& diffs, const Step& step, int index);

// Full-text entries for the given URIs (empty: all files). Files whose texts cannot be rebuilt
// are listed in unavailable_uris.
brm::language_server_pb::GetTrajectoryFileDiffsResponse GetTrajectoryFileDiffs(
    const Context& ctx, const ReadOnlyTrajectory& t, const std::vector<std::string>& uris);

// SHA-256 of the text with invalid UTF-8 replaced by U+FFFD; 32 bytes.
std::string ContentHash(std::string_view text);

// Rebuilds (original, modified) of an index-only entry from its touch steps.
Result<std::pair<std::string, std::string>> ReconstructFileDiffContents(
    const ReadOnlyTrajectory& t, const brm::noctra_pb::TrajectoryFileDiff& entry);

}  // namespace hov::noctra::utils
