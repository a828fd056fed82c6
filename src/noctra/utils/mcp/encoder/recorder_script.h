// The script installed in the hidden page: a canvas recorded by the browser's media recorder as
// WebM with VP9, fed one image at a time, sending its chunks back through a page binding.
#pragma once

#include <cstdint>
#include <string>

#include "base/errors/errors.h"

namespace hov::encoder {

struct RecorderScriptParams {
  std::string binding_name;
  int64_t chunk_interval_ms = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// The "recorderScript" template filled with `params`: one immediately evaluated function whose
// value is the controller object with addFrame(dataURL) and stop(). Fails when a parameter is
// out of range or the binding name is not a plain identifier.
Result<std::string> RecorderScript(const RecorderScriptParams& params);

}  // namespace hov::encoder
