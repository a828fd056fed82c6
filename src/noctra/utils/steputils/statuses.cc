#include "noctra/utils/steputils/statuses.h"

#include <algorithm>
#include <array>

#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::steputils {

namespace pb = ::brm::noctra_pb;

namespace {
// Plain constant arrays: nothing to build at start-up, and the terminal list is the unsuccessful
// one with done appended.
constexpr std::array<pb::NoctraStepStatus, 6> kTerminal = {
    pb::NOCTRA_STEP_STATUS_INVALID, pb::NOCTRA_STEP_STATUS_CANCELED, pb::NOCTRA_STEP_STATUS_ERROR,
    pb::NOCTRA_STEP_STATUS_CLEARED, pb::NOCTRA_STEP_STATUS_INTERRUPTED, pb::NOCTRA_STEP_STATUS_DONE,
};
}  // namespace

std::span<const pb::NoctraStepStatus> UnsuccessfulStepStatuses() {
  return std::span<const pb::NoctraStepStatus>(kTerminal).first(5);
}
std::span<const pb::NoctraStepStatus> TerminalStepStatuses() { return kTerminal; }

bool IsUnsuccessfulStepStatus(pb::NoctraStepStatus s) {
  auto l = UnsuccessfulStepStatuses();
  return std::find(l.begin(), l.end(), s) != l.end();
}
bool IsTerminalStepStatus(pb::NoctraStepStatus s) {
  return std::find(kTerminal.begin(), kTerminal.end(), s) != kTerminal.end();
}

}  // namespace hov::noctra::steputils
