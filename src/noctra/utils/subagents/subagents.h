// Which subagents a conversation has started and which of them were killed: one level
// (GetDirectSubagents) or the whole tree below a conversation (GetDescendantSubagents), read from
// the subagent hub when the caller hands one in and from the parent's trajectory otherwise; and
// how agents are named and classified.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "noctra/utils/steputils/trajectory.h"
#include "noctra/utils/subagents/hub.h"

namespace brm::noctra_pb {
class SubagentSnapshot;
class NoctraTrajectoryMetadata;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

struct GetSubagentsOptions {
  bool include_killed = false;
  // Only subagents spawned before this step index count; unset means the step count.
  std::optional<int> end_index;
  std::shared_ptr<SubagentHub> subagent_hub;
  fs::FileSystemPtr file_system;
};
using GetSubagentsOption = std::function<void(GetSubagentsOptions&)>;
// Applied in order; a later option overrides an earlier one.
using GetSubagentsOptionList = std::vector<GetSubagentsOption>;

// includeKilled = the first value given, or true when none is.
GetSubagentsOption WithIncludeKilled();
GetSubagentsOption WithIncludeKilled(bool include);
template <class... Rest>
GetSubagentsOption WithIncludeKilled(bool first, bool, Rest...) {
  return WithIncludeKilled(first);
}
GetSubagentsOption WithEndIndex(int end_index);
GetSubagentsOption WithSubagentHub(std::shared_ptr<SubagentHub> hub, fs::FileSystemPtr fs);

using SubagentSnapshots = std::vector<brm::noctra_pb::SubagentSnapshot>;

// Never fails: a hub failure is reported and gives an empty list.
SubagentSnapshots GetDirectSubagents(const Context& ctx, const ReadOnlyTrajectory& t,
                                     GetSubagentsOptionList opts = {});
// Fails with "subagent hub is required" without a hub.
Result<SubagentSnapshots> GetDirectSubagentsFromHub(const Context& ctx,
                                                    std::string_view parent_conversation_id,
                                                    GetSubagentsOptionList opts = {});
// Copies what the trajectory records into a hub that has no record for the conversation yet;
// failed adds are collected and returned joined.
Error BackfillSubagentHub(const Context& ctx, SubagentHub& hub, const ReadOnlyTrajectory& t);

// All levels below the conversation, breadth first. The end index limits only the root's direct
// subagents. A conversation met twice is listed but not walked again.
SubagentSnapshots GetDescendantSubagents(const Context& ctx, std::string_view conversation_id,
                                         TrajectoryGetter* getter,
                                         GetSubagentsOptionList opts = {});
// The workspace URIs of the conversation and of every descendant, killed ones included; no fixed
// order.
std::vector<std::string> GetAllDescendantWorkspaceURIs(const Context& ctx,
                                                       std::string_view conversation_id,
                                                       TrajectoryGetter* getter,
                                                       GetSubagentsOptionList opts = {});

// How the agent with this conversation id and metadata is named to the viewing agent. Either
// metadata may be null.
std::string GetAgentDisplayNameRelativeTo(std::string_view conversation_id,
                                          const brm::noctra_pb::NoctraTrajectoryMetadata* agent,
                                          const brm::noctra_pb::NoctraTrajectoryMetadata* viewer);

// A null trajectory and absent metadata read as false or empty.
bool IsSubagentTrajectory(const ReadOnlyTrajectory* t);
bool IsHiddenFromConversationList(const ReadOnlyTrajectory* t);
std::string GetAgentName(const ReadOnlyTrajectory* t);
bool IsBattleModeFork(const ReadOnlyTrajectory* t);
// The conversation a battle-mode fork was made from; empty for other trajectories.
std::string SourceConversationID(const ReadOnlyTrajectory* t);

}  // namespace hov::noctra::utils
