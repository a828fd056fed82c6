#include "noctra/utils/usage/usage.h"

#include <array>
#include <map>
#include <optional>
#include <utility>

#include "base/errors/wrap.h"
#include "chat_pb/chat.pb.h"
#include "noctra/utils/steputils/trajectory.h"
#include "noctra_pb/noctra.pb.h"
#include "schema/enum_text.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "utils/errorreport/errorreport.h"
#include "vostra_noctra_pb/vostra_noctra.pb.h"

namespace hov::noctra::utils {

namespace pb = ::brm::noctra_pb;
namespace tc = ::brm::trevoxa_common_pb;
namespace vn = ::brm::vostra_noctra_pb;
using Details = google::protobuf::RepeatedPtrField<tc::ModalityTokenCount>;

namespace {

// Sums token counts per modality over both lists; one entry per modality present, in ascending
// modality order.
void CombineModalityCounts(Details* into, const Details& other) {
  if (into->empty() && other.empty()) return;
  std::map<int, uint64_t> sums;
  for (const auto* list : {static_cast<const Details*>(into), &other}) {
    for (const auto& c : *list) sums[c.modality()] += c.token_count();
  }
  into->Clear();
  for (const auto& [modality, count] : sums) {
    auto* c = into->Add();
    c->set_modality(static_cast<tc::Modality>(modality));
    c->set_token_count(count);
  }
}

// The credits one invocation consumed, with the range of steps it produced; nothing when it has
// no chat-model part, consumed nothing or produced no step.
std::optional<vn::ConsumedCredits> CreditsOf(const pb::NoctraStepGeneratorMetadata* gm) {
  if (gm == nullptr || !gm->has_chat_model() || gm->chat_model().consumed_credits().empty() ||
      gm->step_indices().empty()) {
    return std::nullopt;
  }
  vn::ConsumedCredits c;
  *c.mutable_credits() = gm->chat_model().consumed_credits();
  c.set_first_step_index(gm->step_indices(0));
  c.set_last_step_index(gm->step_indices(gm->step_indices_size() - 1));
  return c;
}

}  // namespace

Result<UsageStatsPtr> CombineUsageStats(const tc::ModelUsageStats* a,
                                        const tc::ModelUsageStats* b) {
  if (a == nullptr) {
    if (b == nullptr) return UsageStatsPtr();
    return UsageStatsPtr(std::make_shared<const tc::ModelUsageStats>(*b));
  }
  auto out = std::make_shared<tc::ModelUsageStats>(*a);
  if (b == nullptr) return UsageStatsPtr(std::move(out));
  if (out->model() == tc::MODEL_UNSPECIFIED) {
    out->set_model(b->model());
  } else if (b->model() != tc::MODEL_UNSPECIFIED && b->model() != out->model()) {
    return Errorf("cannot combine usage stats for different models: %v and %v",
                  schema::EnumText(out->model()), schema::EnumText(b->model()));
  }
  out->set_input_tokens(out->input_tokens() + b->input_tokens());
  out->set_output_tokens(out->output_tokens() + b->output_tokens());
  out->set_thinking_output_tokens(out->thinking_output_tokens() + b->thinking_output_tokens());
  out->set_response_output_tokens(out->response_output_tokens() + b->response_output_tokens());
  out->set_cache_write_tokens(out->cache_write_tokens() + b->cache_write_tokens());
  out->set_cache_read_tokens(out->cache_read_tokens() + b->cache_read_tokens());
  CombineModalityCounts(out->mutable_prompt_tokens_details(), b->prompt_tokens_details());
  CombineModalityCounts(out->mutable_cache_tokens_details(), b->cache_tokens_details());
  CombineModalityCounts(out->mutable_candidates_tokens_details(), b->candidates_tokens_details());
  CombineModalityCounts(out->mutable_tool_use_prompt_tokens_details(),
                        b->tool_use_prompt_tokens_details());
  return UsageStatsPtr(std::move(out));
}

CreditUsageSummaryPtr ComputeCreditUsageSummary(const ReadOnlyTrajectory* t) {
  if (t == nullptr) return nullptr;
  std::shared_ptr<vn::CreditUsageSummary> summary;
  const int n = t->NumGeneratorMetadatas();
  for (int i = 0; i < n; ++i) {
    auto c = CreditsOf(&t->GeneratorMetadataHeader(i));
    if (!c) continue;
    if (summary == nullptr) summary = std::make_shared<vn::CreditUsageSummary>();
    *summary->add_consumed_credits() = std::move(*c);
  }
  return summary;
}

CreditUsageSummaryPtr UpdateCreditUsageSummary(
    const vn::CreditUsageSummary* current,
    const absl::flat_hash_map<int, GeneratorMetadataPtr>* known,
    std::span<const int> changed_indices, std::span<const GeneratorMetadataPtr> new_metadata) {
  auto summary = std::make_shared<vn::CreditUsageSummary>();
  if (current != nullptr) *summary->mutable_consumed_credits() = current->consumed_credits();
  auto* list = summary->mutable_consumed_credits();
  const size_t n = std::min(changed_indices.size(), new_metadata.size());
  for (size_t i = 0; i < n; ++i) {
    if (known != nullptr) {
      auto it = known->find(changed_indices[i]);
      auto old = CreditsOf(it == known->end() ? nullptr : it->second.get());
      if (old) {
        for (int k = 0; k < list->size(); ++k) {
          const auto& e = list->Get(k);
          if (e.first_step_index() == old->first_step_index() &&
              e.last_step_index() == old->last_step_index()) {
            list->DeleteSubrange(k, 1);
            break;
          }
        }
      }
    }
    if (auto c = CreditsOf(new_metadata[i].get())) *list->Add() = std::move(*c);
  }
  if (list->empty()) return nullptr;
  return summary;
}

std::span<const brm::chat_pb::ChatMessagePrompt> StripTrailingModelMessages(
    const Context& ctx, std::span<const brm::chat_pb::ChatMessagePrompt> messages) {
  size_t keep = messages.size();
  while (keep > 0 && messages[keep - 1].source() == tc::CHAT_MESSAGE_SOURCE_SYSTEM) --keep;
  const size_t stripped = messages.size() - keep;
  if (stripped == 0) return messages;
  (void)errorreport::ReportErrorContext(
      ctx, errors::Newf("stripped %d trailing model message(s): request would have ended on a "
                        "model turn",
                        errors::Safe(stripped)));
  return messages.first(keep);
}

}  // namespace hov::noctra::utils
