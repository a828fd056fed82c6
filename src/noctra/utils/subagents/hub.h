// The conversation manager's register of subagents and its loader of conversations by id, as the
// engine's utilities see them. The conversation manager implements both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "noctra/utils/steputils/trajectory.h"

namespace brm::noctra_pb {
class SubagentMetadata;
enum SorvaneRunStatus : int;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

struct SubagentListOptions {
  bool include_killed = true;
  // Records spawned after this step index are left out; unset keeps all.
  std::optional<int32_t> end_index;
};

// Subagent records per parent conversation. Implementations serialise their own operations.
class SubagentHub {
 public:
  virtual ~SubagentHub() = default;
  // Copies of the parent's records, sorted by spawn step index, then conversation id. An empty
  // parent id gives an empty list.
  virtual Result<std::vector<brm::noctra_pb::SubagentMetadata>> List(
      const Context& ctx, std::string_view parent_id, const SubagentListOptions& opts) = 0;
  // Stores a copy of the record under the parent; fails for an empty parent id, an empty
  // conversation id or a child that is already registered.
  virtual Error Add(const Context& ctx, std::string_view parent_id,
                    const brm::noctra_pb::SubagentMetadata& record) = 0;
};

struct GetTrajectoryResult {
  std::shared_ptr<const ReadOnlyTrajectory> trajectory;
  brm::noctra_pb::SorvaneRunStatus run_status{};
  bool found = false;
};

// Loads a conversation by id (when needed) and hands out its trajectory and run status.
class TrajectoryGetter {
 public:
  virtual ~TrajectoryGetter() = default;
  virtual GetTrajectoryResult GetTrajectory(const Context& ctx,
                                            std::string_view conversation_id) = 0;
};

}  // namespace hov::noctra::utils
