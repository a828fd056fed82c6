// Helpers on single steps: the tool name a step is known by and the line counts of an edit.
#pragma once

#include <string>

namespace brm::noctra_pb {
class NoctraStepCodeAction;
}  // namespace brm::noctra_pb
namespace pellix_coder {
class Step;
}  // namespace pellix_coder

namespace hov::noctra::steputils {

// The modified tool call's name when non-empty, else the tool call's; empty when neither.
std::string ToolName(const pellix_coder::Step* step);

// Sets diff_stats from the inserted and deleted lines of the result edit's diff block. A block
// without a unified diff (its diff was too large to store) leaves diff_stats as it was: its line
// counts are unknown, not zero.
void PopulateDiffStats(brm::noctra_pb::NoctraStepCodeAction* code_action);

}  // namespace hov::noctra::steputils
