// Turning generic tool steps back into the typed steps they stand for, and trajectory wrappers
// through which every step read comes out that way.
//
// A typed step travels inside a generic one packed as an Any in the generic result's `payload`
// (older records keep it in the result's `data` map under "__original_noctra_step"). Where no typed
// step is packed, a native tool payload in `payload`, or for failed or canceled built-in tools the
// model's tool call, gives the typed step. Nothing here ever changes the step it is given: a result
// is either that same step or a new message.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/errors/errors.h"
#include "noctra/trajectory/trajectory.h"

namespace brm::noctra_pb {
class GenericStepResult;
}  // namespace brm::noctra_pb

namespace hov::rehydration {

using ::hov::trajectory::ReadOnlyTrajectory;
using ::hov::trajectory::Trajectory;

// The data-map key of a typed step packed the older way.
inline constexpr std::string_view kOriginalStepKey = "__original_noctra_step";

// The typed step a generic step stands for, or `step` itself when it is not a generic step or
// nothing gives a typed step. Never fails; null stays null.
std::shared_ptr<const ::pellix_coder::Step> RehydrateStep(
    std::shared_ptr<const ::pellix_coder::Step> step);

// The typed step packed into a generic step (either form), decoded into a new message; null when
// the step is not generic, carries none, or it does not decode (logged).
std::shared_ptr<::pellix_coder::Step> PackedOriginalStep(const ::pellix_coder::Step& step);

// Packs a typed step into `result` in the current form and drops the older form's entry. Does
// nothing when either is null or the step is itself generic; on an error nothing changes.
Error SetOriginalStep(brm::noctra_pb::GenericStepResult* result, const ::pellix_coder::Step* step);

// Moves a typed step packed the older way into `payload`, in place; returns `step`.
::pellix_coder::Step* MigrateLegacyPayload(::pellix_coder::Step* step);

// Wrappers that rehydrate every step read through them and forward everything else. Null stays
// null; wrapping something that already rehydrates returns it unchanged, so steps are never
// rehydrated twice.
std::shared_ptr<ReadOnlyTrajectory> NewRehydratingReadOnlyTrajectory(
    std::shared_ptr<ReadOnlyTrajectory> t);
std::shared_ptr<Trajectory> NewRehydratingTrajectory(std::shared_ptr<Trajectory> t);

// The trajectory under any number of rehydrating wrappers; anything else is returned as is.
std::shared_ptr<ReadOnlyTrajectory> UnwrapReadOnlyTrajectory(std::shared_ptr<ReadOnlyTrajectory> t);

// The file text of a file-read tool's result: header line, notes, hook notice and line numbers
// removed. A result of an unknown shape comes back with only what was recognised removed.
std::string StripReadFileFormatting(std::string_view text);

}  // namespace hov::rehydration
