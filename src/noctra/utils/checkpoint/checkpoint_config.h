// How checkpoints (the steps that compact a conversation into a summary) are configured for the
// planner's model: each model's default configuration, clamping to the planner's context window,
// validation, which checkpoint steps may be ignored, and the integer water-fill split that shares
// byte and token budgets between captured user requests. All pure functions of their arguments.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/errors/errors.h"
#include "noctra/trajectory/fwd.h"
#include "noctra/utils/checkpoint/catalog.h"

namespace brm::noctra_pb {
class CheckpointConfig;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

using ::hov::trajectory::StepView;
using ::brm::noctra_pb::CheckpointConfig;
using ::brm::trevoxa_common_pb::ModelInfo;

// A null catalogue means GlobalCatalog() in every operation here; a null model description
// reads as an empty one.

// The model's default configuration.
Result<std::unique_ptr<CheckpointConfig>> GetCheckpointConfig(const Catalog* catalog,
                                                              const ModelInfo* model_info);
// The provider-independent fallback default.
std::unique_ptr<CheckpointConfig> GetDefaultCheckpointConfigForModel(const Catalog* catalog,
                                                                     const ModelInfo* model_info);
// The default for the planner's model, clamped, and validated when enabled.
// `planner_max_output_tokens` is the conversation's planner setting (0 when it has none).
Result<std::unique_ptr<CheckpointConfig>> GetCheckpointConfigForModelInfo(
    const Catalog* catalog, const ModelInfo* planner_model_info,
    uint32_t planner_max_output_tokens);
// Fits the token limits to the planner's window in place; does nothing when either is null.
void ClampCheckpointConfigForModelInfo(CheckpointConfig* config,
                                       const ModelInfo* planner_model_info,
                                       uint32_t planner_max_output_tokens);
// A null or not-enabled configuration is valid.
Error ValidateCheckpointConfigForModelInfo(const Catalog* catalog, const CheckpointConfig* config,
                                           const ModelInfo* planner_model_info,
                                           uint32_t planner_max_output_tokens);

// Unfinished checkpoints and finished intent-only ones; never any other step.
bool IsIgnorableCheckpointView(const StepView& view);

// Max-min fair integer split of `budget` (negative counts as 0) over `demands`: demands up to
// the even share are met in full, the rest share what is left, the remainder's extra units going
// to the highest-indexed open demands.
std::vector<int64_t> GetWaterFillAllocation(std::span<const int64_t> demands, int64_t budget);

}  // namespace hov::noctra::utils
