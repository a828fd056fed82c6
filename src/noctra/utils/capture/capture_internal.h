// The pieces of capture and formatting that have rules of their own, exposed
// for their tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "noctra/utils/capture/capture.h"

namespace hov::noctra::utils {

// The checkpoint's captured user requests, else one text-only entry per older
// plain request.
std::vector<CapturedUserRequest> EffectiveCapturedUserRequests(
    const ::brm::noctra_pb::NoctraStepCheckpoint& checkpoint);

// Per entry, one flag per media item: whether it fits the shared token budget.
// Items are taken whole; an entry first spends its water-fill share, then what
// all entries left over goes to the newest entries first. Items with a zero
// estimate are never selected.
std::vector<std::vector<bool>> AllocateDiscreteWaterFillBudget(
    std::span<const std::vector<int64_t>> estimates, int64_t budget);

// "<mime> (<uri>, uploaded as "<name>")" and its shorter forms.
std::string FormatMediaDescriptor(const ::brm::trevoxa_common_pb::Media& media);

// The numbered block of entries with their attachment lines, within the
// options' budgets. A null entry counts as an empty one.
FormattedCapturedEntries FormatCapturedEntries(
    const Context& ctx, std::span<const CapturedUserRequest* const> entries,
    const CapturedEntriesFormatOptions& options);

}  // namespace hov::noctra::utils
