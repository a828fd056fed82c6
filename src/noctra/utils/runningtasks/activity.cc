#include "noctra/utils/runningtasks/activity.h"

#include "noctra/renderinfo/renderinfo.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {

std::string GetStepActivitySummary(const pellix_coder::Step* step) {
  if (step == nullptr) return "";
  if (!step->task_details().title().empty()) return step->task_details().title();
  if (!step->metadata().tool_summary().empty()) return step->metadata().tool_summary();
  if (!step->has_generic()) return "";
  const auto& generic = step->generic();
  if (auto it = generic.args().find("toolSummary");
      it != generic.args().end() && !it->second.empty()) {
    return it->second;
  }
  if (!generic.has_result() || !generic.result().has_step_render_info()) return "";
  return renderinfo::FormatTitle(&generic.result().step_render_info());
}

}  // namespace hov::noctra::utils
