// Small shared values of the engine: errors that several subsystems compare against by identity
// (also through wrapping), the names of tool-choice options, and the switch for restricted
// service credentials of sandboxed commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/errors/errors.h"

namespace hov::noctra::utils {

HOV_SENTINEL_ERROR(ErrStepIndexOutOfBounds, "step index is out of bounds");
HOV_SENTINEL_ERROR(ErrNotCodeActionStep, "step is not a code action step");
HOV_SENTINEL_ERROR(ErrCodeActionNoDiff, "code action step has no diff");
HOV_SENTINEL_ERROR(ErrCommandTimedOut, "command timed out");
HOV_SENTINEL_ERROR(ErrCanceledByManageTask, "context canceled by manage_task");
HOV_SENTINEL_ERROR(ErrCanceledByUser, "context canceled by user");
HOV_SENTINEL_ERROR(ErrUserDeclinedCommand,
                   "user reviewed the command and decided not to run it, check with the user to "
                   "continue");
HOV_SENTINEL_ERROR(ErrNotVtwsWorkspace, "not a VtwS workspace");
HOV_SENTINEL_ERROR(ErrNoToolChoiceOptions, "selected model does not have tool choice options");
HOV_SENTINEL_ERROR(ErrTouchStepCleared, "touch step cleared");
HOV_SENTINEL_ERROR(ErrTurnDiffComputerNotApplicable, "turn diff computer not applicable");

// The benign error of a timed-out user interaction; always the same value.
Error ErrInteractionTimedOut();

using ToolChoiceOptionEnum = int32_t;
inline constexpr std::pair<ToolChoiceOptionEnum, std::string_view> ToolChoiceOptionNames[] = {
    {0, "none"}, {1, "required"}, {2, "auto"}};
// The name from ToolChoiceOptionNames; "" for any other value.
std::string_view ToolChoiceOptionName(ToolChoiceOptionEnum option);

// This system has no restricted service credentials: the switch is accepted and changes nothing,
// and the path is always empty (there is nothing for the sandbox to provide).
void SetStainedHESK2CredsDisabled(bool disabled);
std::string StainedHESK2CredsPath();

}  // namespace hov::noctra::utils
