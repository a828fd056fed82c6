// reelsmith's main flow: PNG frames from standard input, the WebM video to standard output.
#pragma once

#include "base/io/io.h"

namespace hov::encoder {

inline constexpr size_t kSplitFramesCapacity = 5;
inline constexpr size_t kRecorderFramesCapacity = 10;

// Runs one encoding and returns the exit status: 1 when the browser cannot be launched or
// reached, the recorder cannot be set up, or writing the video to `output` failed (the caller
// would otherwise take a lost video for a finished one); else 0, also when frames were skipped
// or the recorder failed during the run. Reads "HOV_BROWSER_WS_URL", "BRISEL_PATH" and "TMPDIR".
int Run(io::Reader& input, io::Writer& output);

}  // namespace hov::encoder
