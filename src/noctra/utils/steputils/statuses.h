// The shared tests for a step that has ended.
#pragma once

#include <span>

namespace brm::noctra_pb {
enum NoctraStepStatus : int;
}  // namespace brm::noctra_pb

namespace hov::noctra::steputils {

// Invalid, canceled, error, cleared, interrupted: the step failed or was dropped.
std::span<const brm::noctra_pb::NoctraStepStatus> UnsuccessfulStepStatuses();
// The unsuccessful statuses followed by done: the step has ended.
std::span<const brm::noctra_pb::NoctraStepStatus> TerminalStepStatuses();

bool IsUnsuccessfulStepStatus(brm::noctra_pb::NoctraStepStatus s);
bool IsTerminalStepStatus(brm::noctra_pb::NoctraStepStatus s);

}  // namespace hov::noctra::steputils
