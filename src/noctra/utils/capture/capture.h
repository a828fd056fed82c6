// The user's recent requests (and, for a subagent, its parent's recent
// messages) kept inside a checkpoint step, so the literal wording survives
// compaction: captured from the trajectory when a checkpoint is built, carried
// from one checkpoint to the next, and rendered back as a numbered block with
// attachment lines under a byte budget and a media-token budget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "fs/filesystem.h"
#include "noctra/utils/steputils/trajectory.h"

namespace brm::noctra_pb {
class CapturedUserRequest;
class NoctraStepCheckpoint;
}  // namespace brm::noctra_pb
namespace brm::trevoxa_common_pb {
class Media;
}  // namespace brm::trevoxa_common_pb

namespace hov::noctra::utils {

using CapturedUserRequest = ::brm::noctra_pb::CapturedUserRequest;

struct CapturedEntriesFormatOptions {
  // First line(s) of the block; left out when empty.
  std::string Header;
  // Byte budget shared by all numbered entry lines; 0 or less: no limit.
  int64_t max_total_bytes = 0;
  // Media-token budget shared by all attachments; 0 or less: no limit and no
  // estimation.
  int64_t max_total_media_tokens = 0;
  // Fixed token cost of an image; 0: the cost follows from the image's size.
  uint32_t TokensPerImage = 0;
  // Token rate of audio and video.
  int64_t media_tokens_per_second = 0;
  // Reads media bytes that are not inline.
  fs::FileSystemPtr media_file_system;
};

// The text block and the media to attach beside it.
struct FormattedCapturedEntries {
  std::string text;
  std::vector<::brm::trevoxa_common_pb::Media> media;
};

// The most recent user requests, oldest first, at most count; media bytes are
// offloaded to the conversation's transcript media files so the entries carry
// references only.
std::vector<CapturedUserRequest> CaptureUserRequests(const Context& ctx,
                                                     const ReadOnlyTrajectory& trajectory,
                                                     int64_t count, const fs::FileSystemPtr& fs);

// The most recent messages of the parent conversation, oldest first, at most
// count; none when the trajectory has no parent conversation id.
std::vector<CapturedUserRequest> CaptureParentMessages(const ReadOnlyTrajectory& trajectory,
                                                       int64_t count);

// The checkpoint's user requests (the older plain texts when it captured none)
// under the options' header and budgets; empty text and no media when there are
// none. checkpoint may be null.
FormattedCapturedEntries FormatCheckpointUserRequests(
    const Context& ctx, const ::brm::noctra_pb::NoctraStepCheckpoint* checkpoint,
    const CapturedEntriesFormatOptions& options);

// The same for the checkpoint's captured parent messages.
FormattedCapturedEntries FormatCheckpointParentMessages(
    const Context& ctx, const ::brm::noctra_pb::NoctraStepCheckpoint* checkpoint,
    const CapturedEntriesFormatOptions& options);

}  // namespace hov::noctra::utils
