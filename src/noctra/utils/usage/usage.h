// Accounting around model calls: adding up the token usage of a call and its retries, the credit
// usage summary sent to clients (one entry per invocation that consumed credits), and the repair
// of a chat request that would end on the model's own turn.
#pragma once

#include <memory>
#include <span>

#include "absl/container/flat_hash_map.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "noctra/trajectory/fwd.h"

namespace brm::trevoxa_common_pb {
class ModelUsageStats;
}  // namespace brm::trevoxa_common_pb
namespace brm::noctra_pb {
class NoctraStepGeneratorMetadata;
}  // namespace brm::noctra_pb
namespace brm::vostra_noctra_pb {
class CreditUsageSummary;
}  // namespace brm::vostra_noctra_pb
namespace brm::chat_pb {
class ChatMessagePrompt;
}  // namespace brm::chat_pb

namespace hov::noctra::utils {

using ::hov::trajectory::ReadOnlyTrajectory;

using UsageStatsPtr = std::shared_ptr<const brm::trevoxa_common_pb::ModelUsageStats>;
using GeneratorMetadataPtr = std::shared_ptr<const brm::noctra_pb::NoctraStepGeneratorMetadata>;
using CreditUsageSummaryPtr = std::shared_ptr<const brm::vostra_noctra_pb::CreditUsageSummary>;

// A new usage holding the sums of a's and b's token counts; the identifying fields (provider,
// ids, headers, service tier) are a's. Either may be null; both null gives null. Fails when both
// name a model and the models differ.
Result<UsageStatsPtr> CombineUsageStats(const brm::trevoxa_common_pb::ModelUsageStats* a,
                                        const brm::trevoxa_common_pb::ModelUsageStats* b);

// One entry per generator metadata that consumed credits, in index order; null when none did (or
// for a null trajectory).
CreditUsageSummaryPtr ComputeCreditUsageSummary(const ReadOnlyTrajectory* t);

// The summary after the generator metadata at `changed_indices` became `new_metadata` (parallel
// lists). `known` holds the metadata previously known at each index (may be null): its entry is
// removed first, matched by first and last step index, so a replaced invocation moves to the end.
// Null when the result would be empty.
CreditUsageSummaryPtr UpdateCreditUsageSummary(
    const brm::vostra_noctra_pb::CreditUsageSummary* current,
    const absl::flat_hash_map<int, GeneratorMetadataPtr>* known,
    std::span<const int> changed_indices, std::span<const GeneratorMetadataPtr> new_metadata);

// The request without its trailing model turns (a prefix of `messages`). Stripping anything is
// reported under ctx: a request must never end on the model's own turn.
std::span<const brm::chat_pb::ChatMessagePrompt> StripTrailingModelMessages(
    const Context& ctx, std::span<const brm::chat_pb::ChatMessagePrompt> messages);

}  // namespace hov::noctra::utils
