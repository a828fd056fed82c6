#include "noctra/utils/capture/capture.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "absl/functional/function_ref.h"
#include "base/strfmt/strfmt.h"
#include "media/compress/tokens.h"
#include "noctra/artifacts/media.h"
#include "noctra/utils/capture/capture_internal.h"
#include "noctra/utils/checkpoint/checkpoint_config.h"
#include "noctra/utils/media/load.h"
#include "noctra/utils/reviewcomments/reviewcomments.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "utils/truncate/truncate.h"

namespace hov::noctra::utils {
namespace {

namespace pb = ::brm::noctra_pb;
using Media = ::brm::trevoxa_common_pb::Media;

using EarlierEntriesFn =
    absl::FunctionRef<std::vector<CapturedUserRequest>(const pb::NoctraStepCheckpoint&)>;
using StepEntryFn =
    absl::FunctionRef<std::optional<CapturedUserRequest>(int index, pb::NoctraStepType type)>;

bool IsIntentOnly(const pb::NoctraStepCheckpoint& checkpoint) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return checkpoint.intent_only();
#pragma GCC diagnostic pop
}

// Walks back from the newest step collecting entries; the newest finished full
// checkpoint stands in for everything before it, its carried entries filling
// the slots the later steps left free.
std::vector<CapturedUserRequest> CaptureRecentEntries(const ReadOnlyTrajectory& trajectory,
                                                      int64_t count, EarlierEntriesFn earlier,
                                                      StepEntryFn entry_of) {
  std::vector<CapturedUserRequest> collected;
  const int n = trajectory.NumSteps();
  if (count < 1 || n <= 0) return collected;
  auto full = [&] { return static_cast<int64_t>(collected.size()) >= count; };
  for (int i = n - 1; i >= 0 && !full(); --i) {
    StepHeaderPtr header = trajectory.StepHeader(i);
    if (header == nullptr) continue;
    // Everything before a cleared step was taken back by the user.
    if (header->status == pb::NOCTRA_STEP_STATUS_CLEARED) break;
    if (header->type != pb::NOCTRA_STEP_TYPE_CHECKPOINT) {
      if (std::optional<CapturedUserRequest> e = entry_of(i, header->type)) {
        collected.push_back(std::move(*e));
      }
      continue;
    }
    if (header->status != pb::NOCTRA_STEP_STATUS_DONE) continue;
    StepViewPtr view = trajectory.StepView(i);
    if (view == nullptr || !view->step().has_checkpoint()) continue;
    const pb::NoctraStepCheckpoint& checkpoint = view->step().checkpoint();
    if (IsIntentOnly(checkpoint)) continue;
    std::vector<CapturedUserRequest> carried = earlier(checkpoint);
    if (carried.empty()) continue;
    for (auto it = carried.rbegin(); it != carried.rend() && !full(); ++it) {
      collected.push_back(std::move(*it));
    }
    break;
  }
  std::reverse(collected.begin(), collected.end());
  return collected;
}

// A copy of the medium that refers to its bytes instead of carrying them: the
// bytes go to the conversation's transcript media file unless the item already
// names a file or a blob.
Media OffloadMediaReference(const Context& ctx, const fs::FileSystemPtr& fs,
                            std::string_view conversation_id, int64_t step_index, int64_t position,
                            const Media& media) {
  Media copy = media;
  if (copy.has_blobref()) return copy;
  if (copy.uri().empty()) {
    copy.set_uri(::hov::artifacts::SaveTranscriptMedia(ctx, fs, conversation_id, step_index,
                                                       position, copy));
  }
  copy.clear_payload();
  return copy;
}

std::optional<CapturedUserRequest> BuildCapturedUserRequest(const Context& ctx,
                                                            const fs::FileSystemPtr& fs,
                                                            std::string_view conversation_id,
                                                            int64_t step_index,
                                                            const pb::NoctraStepUserInput& input) {
  RenderedReviewComments comments = RenderReviewComments(input);
  std::string text = std::move(comments.text);
  if (!input.user_response().empty()) {
    if (!text.empty()) text.push_back('\n');
    text += input.user_response();
  }
  if (text.empty() && comments.media.empty() && input.media().empty()) return std::nullopt;
  CapturedUserRequest entry;
  entry.set_text(std::move(text));
  int64_t position = 0;
  for (const Media& m : comments.media) {
    *entry.add_media() = OffloadMediaReference(ctx, fs, conversation_id, step_index, position++, m);
  }
  for (const Media& m : input.media()) {
    *entry.add_media() = OffloadMediaReference(ctx, fs, conversation_id, step_index, position++, m);
  }
  return entry;
}

bool HasInlineBytes(const Media& m) {
  return m.payload_case() == Media::kInlineData && !m.inline_data().empty();
}

int64_t EstimateMediaTokens(const Context& ctx, const Media& media,
                            const CapturedEntriesFormatOptions& options) {
  if (!HasInlineBytes(media) && !media.has_blobref() && media.uri().empty()) return 0;
  const Media* counted = &media;
  Media loaded;
  // An image's size decides its cost, so a referenced image is read to find
  // that size.
  if (media.mime_type().starts_with("image/") && options.TokensPerImage == 0 &&
      !HasInlineBytes(media)) {
    Result<std::string> data = ::hov::media::MediaData(ctx, media, options.media_file_system);
    if (data.ok()) {
      loaded = media;
      loaded.set_inline_data(std::move(*data));
      counted = &loaded;
    }
  }
  Result<uint32_t> tokens = ::hov::media::GetMediaTokenCount(counted, options.TokensPerImage,
                                                             options.media_tokens_per_second);
  return tokens.ok() ? static_cast<int64_t>(*tokens) : 0;
}

template <class It>
std::vector<const CapturedUserRequest*> PointersTo(It begin, It end) {
  std::vector<const CapturedUserRequest*> out;
  for (It it = begin; it != end; ++it) out.push_back(&*it);
  return out;
}

bool HasContent(const Media& m) { return HasInlineBytes(m) || m.has_blobref() || !m.uri().empty(); }

}  // namespace

std::vector<CapturedUserRequest> EffectiveCapturedUserRequests(
    const pb::NoctraStepCheckpoint& checkpoint) {
  if (!checkpoint.captured_user_requests().empty()) {
    return {checkpoint.captured_user_requests().begin(), checkpoint.captured_user_requests().end()};
  }
  std::vector<CapturedUserRequest> out;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  out.reserve(checkpoint.user_requests_size());
  for (const std::string& text : checkpoint.user_requests()) {
    out.emplace_back().set_text(text);
  }
#pragma GCC diagnostic pop
  return out;
}

std::vector<CapturedUserRequest> CaptureUserRequests(const Context& ctx,
                                                     const ReadOnlyTrajectory& trajectory,
                                                     int64_t count, const fs::FileSystemPtr& fs) {
  const std::string conversation_id = trajectory.SorvaneID();
  return CaptureRecentEntries(
      trajectory, count, EffectiveCapturedUserRequests,
      [&](int i, pb::NoctraStepType type) -> std::optional<CapturedUserRequest> {
        if (type != pb::NOCTRA_STEP_TYPE_USER_INPUT) return std::nullopt;
        StepViewPtr view = trajectory.StepView(i);
        if (view == nullptr || !view->step().has_user_input()) return std::nullopt;
        return BuildCapturedUserRequest(ctx, fs, conversation_id, i, view->step().user_input());
      });
}

std::vector<CapturedUserRequest> CaptureParentMessages(const ReadOnlyTrajectory& trajectory,
                                                       int64_t count) {
  std::shared_ptr<const pb::NoctraTrajectoryMetadata> metadata = trajectory.Metadata();
  if (metadata == nullptr || metadata->parent_conversation_id().empty()) return {};
  const std::string& parent = metadata->parent_conversation_id();
  return CaptureRecentEntries(
      trajectory, count,
      [](const pb::NoctraStepCheckpoint& checkpoint) {
        return std::vector<CapturedUserRequest>(checkpoint.captured_parent_messages().begin(),
                                                checkpoint.captured_parent_messages().end());
      },
      [&](int i, pb::NoctraStepType type) -> std::optional<CapturedUserRequest> {
        if (type != pb::NOCTRA_STEP_TYPE_SYSTEM_MESSAGE) return std::nullopt;
        StepViewPtr view = trajectory.StepView(i);
        if (view == nullptr || !view->step().has_system_message()) return std::nullopt;
        const pb::NoctraStepSystemMessage& message = view->step().system_message();
        if (message.agent_message().sender() != parent || message.message().empty()) {
          return std::nullopt;
        }
        CapturedUserRequest entry;
        entry.set_text(message.message());
        return entry;
      });
}

std::vector<std::vector<bool>> AllocateDiscreteWaterFillBudget(
    std::span<const std::vector<int64_t>> estimates, int64_t budget) {
  std::vector<std::vector<bool>> selected(estimates.size());
  for (size_t e = 0; e < estimates.size(); ++e) selected[e].assign(estimates[e].size(), false);
  if (budget <= 0) return selected;

  std::vector<int64_t> demands(estimates.size(), 0);
  for (size_t e = 0; e < estimates.size(); ++e) {
    for (int64_t v : estimates[e]) {
      if (v > 0) demands[e] += v;
    }
  }
  const std::vector<int64_t> shares = GetWaterFillAllocation(demands, budget);
  int64_t spent = 0;
  for (size_t e = 0; e < estimates.size(); ++e) {
    int64_t allowance = e < shares.size() ? shares[e] : 0;
    for (size_t k = 0; k < estimates[e].size(); ++k) {
      const int64_t v = estimates[e][k];
      if (v > 0 && v <= allowance) {
        selected[e][k] = true;
        allowance -= v;
        spent += v;
      }
    }
  }
  // What no entry could use whole goes to the newest entries first.
  int64_t leftover = budget - spent;
  for (size_t e = estimates.size(); e-- > 0 && leftover > 0;) {
    for (size_t k = 0; k < estimates[e].size(); ++k) {
      const int64_t v = estimates[e][k];
      if (!selected[e][k] && v > 0 && v <= leftover) {
        selected[e][k] = true;
        leftover -= v;
      }
    }
  }
  return selected;
}

std::string FormatMediaDescriptor(const Media& media) {
  const std::string_view kind =
      media.mime_type().empty() ? std::string_view("application/octet-stream") : media.mime_type();
  const std::string& uri = media.uri();
  const std::string& name = media.display_name();
  if (!uri.empty() && !name.empty() && uri != name) {
    return Sprintf("%s (%s, uploaded as %q)", kind, uri, name);
  }
  if (!uri.empty()) return Sprintf("%s (%s)", kind, uri);
  if (!name.empty()) return Sprintf("%s (%s)", kind, name);
  return std::string(kind);
}

FormattedCapturedEntries FormatCapturedEntries(const Context& ctx,
                                               std::span<const CapturedUserRequest* const> list,
                                               const CapturedEntriesFormatOptions& options) {
  FormattedCapturedEntries out;
  if (list.empty()) return out;
  // An absent entry reads as an empty one.
  const CapturedUserRequest& empty_entry = CapturedUserRequest::default_instance();
  auto entry = [&](size_t e) -> const CapturedUserRequest& {
    return list[e] != nullptr ? *list[e] : empty_entry;
  };
  const size_t n = list.size();
  const bool media_budget = options.max_total_media_tokens > 0;

  std::vector<std::vector<int64_t>> estimates(n);
  std::vector<std::vector<bool>> selected;
  if (media_budget) {
    for (size_t e = 0; e < n; ++e) {
      estimates[e].reserve(entry(e).media_size());
      for (const Media& m : entry(e).media()) {
        estimates[e].push_back(EstimateMediaTokens(ctx, m, options));
      }
    }
    selected = AllocateDiscreteWaterFillBudget(estimates, options.max_total_media_tokens);
  }

  std::vector<std::string> lines(n);
  for (size_t e = 0; e < n; ++e) {
    const std::string& text = entry(e).text();
    lines[e] = text.empty() ? Sprintf("%d.", e + 1) : Sprintf("%d. %s", e + 1, text);
  }
  if (options.max_total_bytes > 0) {
    std::vector<int64_t> demands(lines.size());
    for (size_t e = 0; e < lines.size(); ++e) demands[e] = static_cast<int64_t>(lines[e].size());
    const std::vector<int64_t> shares = GetWaterFillAllocation(demands, options.max_total_bytes);
    for (size_t e = 0; e < lines.size(); ++e) {
      const int64_t share = e < shares.size() ? shares[e] : 0;
      if (share >= demands[e]) continue;
      lines[e] =
          ::hov::utils::Truncate(
              lines[e], share,
              ::hov::utils::WithTruncationPriority(::hov::utils::TruncationPriority::KeepStart))
              .ToTruncatedBytesString();
    }
  }

  // The header, then each entry's line and attachment lines, all joined with
  // "\n".
  std::string& block = out.text;
  block = options.Header;
  for (size_t e = 0; e < n; ++e) {
    if (!block.empty() || e > 0) block.push_back('\n');
    block += lines[e];
    for (int k = 0; k < entry(e).media_size(); ++k) {
      const Media& m = entry(e).media(k);
      const std::string descriptor = FormatMediaDescriptor(m);
      const bool chosen = !media_budget || selected[e][k];
      if (HasContent(m) && chosen) {
        block += Sprintf("\n  - [Attachment: %s]", descriptor);
        out.media.push_back(m);
      } else if (media_budget && estimates[e][k] > 0) {
        block += Sprintf("\n  - [Attachment omitted due to token budget: %s]", descriptor);
      } else {
        block += Sprintf("\n  - [Attachment omitted: %s", descriptor);
        if (!m.uri().empty()) block += "; read it from that path if needed";
        block += "]";
      }
    }
  }
  return out;
}

FormattedCapturedEntries FormatCheckpointUserRequests(const Context& ctx,
                                                      const pb::NoctraStepCheckpoint* checkpoint,
                                                      const CapturedEntriesFormatOptions& options) {
  if (checkpoint == nullptr) return {};
  if (!checkpoint->captured_user_requests().empty()) {
    const auto& captured = checkpoint->captured_user_requests();
    return FormatCapturedEntries(ctx, PointersTo(captured.begin(), captured.end()), options);
  }
  const std::vector<CapturedUserRequest> entries = EffectiveCapturedUserRequests(*checkpoint);
  return FormatCapturedEntries(ctx, PointersTo(entries.begin(), entries.end()), options);
}

FormattedCapturedEntries FormatCheckpointParentMessages(
    const Context& ctx, const pb::NoctraStepCheckpoint* checkpoint,
    const CapturedEntriesFormatOptions& options) {
  if (checkpoint == nullptr) return {};
  const auto& messages = checkpoint->captured_parent_messages();
  return FormatCapturedEntries(ctx, PointersTo(messages.begin(), messages.end()), options);
}

}  // namespace hov::noctra::utils
