// The in-browser WebM recorder: a hidden tab whose media recorder encodes the frames it is fed,
// sending the WebM chunks back through a page binding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/sync/channel.h"
#include "base/sync/event.h"
#include "noctra/utils/mcp/devtoolsholder/holder.h"

namespace hov::encoder {

inline constexpr std::string_view kBindingName = "sendWebMChunk";
inline constexpr int64_t kChunkIntervalMs = 1000;
// Limits of the stop call, of the wait for the final chunks and of closing the tab.
inline constexpr absl::Duration kStopTimeout = absl::Seconds(5);
inline constexpr absl::Duration kFinalChunksTimeout = absl::Seconds(5);
inline constexpr absl::Duration kCloseTargetTimeout = absl::Seconds(5);
// Limit of installing the recorder script and of handing over one frame: a browser that takes
// longer is stuck, and the recording ends with what it has.
inline constexpr absl::Duration kPageCallTimeout = absl::Seconds(30);

// One frame for the recorder: its bytes and the size from its header.
struct Frame {
  std::string data;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Encoding {
  // The WebM file in pieces, in order; closed after the last one (or when forwarding failed).
  Channel<std::string> chunks;
  // Fires when the recorder has cleaned up: its tab and page connection are closed.
  std::shared_ptr<Event> finished;
};

// Opens a hidden tab in the browser behind `browser` (whose address is `browser_ws_url`) and
// starts recording the frames from `frames` until that queue closes or ctx ends. Set-up failures
// are returned after closing what was opened.
Result<Encoding> EncodeWebM(const Context& ctx, std::shared_ptr<devtoolsholder::Holder> browser,
                            std::string_view browser_ws_url, Channel<Frame> frames);

// The data URL of a frame: "image/png" when it starts with the PNG signature (and is longer
// than it), else "image/jpeg", in standard base64; returned as a JSON string (in double quotes).
std::string FrameDataUrlJson(std::string_view frame);

}  // namespace hov::encoder
