#include "noctra/utils/steputils/stepinfo.h"

#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::steputils {

namespace pb = ::brm::noctra_pb;

std::string ToolName(const pellix_coder::Step* step) {
  if (step == nullptr || !step->has_metadata()) return "";
  const auto& md = step->metadata();
  if (md.has_modified_tool_call() && !md.modified_tool_call().name().empty()) {
    return md.modified_tool_call().name();
  }
  return md.has_tool_call() ? md.tool_call().name() : "";
}

void PopulateDiffStats(pb::NoctraStepCodeAction* code_action) {
  if (code_action == nullptr || !code_action->action_result().has_edit()) return;
  const auto& edit = code_action->action_result().edit();
  if (!edit.has_diff() || !edit.diff().has_unified_diff()) return;
  int32_t additions = 0;
  int32_t deletions = 0;
  for (const auto& line : edit.diff().unified_diff().lines()) {
    if (line.type() == brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_INSERT) ++additions;
    if (line.type() == brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_DELETE) ++deletions;
  }
  auto* stats = code_action->mutable_diff_stats();
  stats->Clear();
  stats->set_additions(additions);
  stats->set_deletions(deletions);
}

}  // namespace hov::noctra::steputils
