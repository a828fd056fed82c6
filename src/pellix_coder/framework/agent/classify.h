// The verdict a model backend gives on one failed call: whether to try again, how long to wait
// at least, and what to tell the model on the retry.
#pragma once

#include <string>

#include "absl/time/time.h"

namespace hov::agent {

// The empty result means final with no message.
struct ClassifyErrorResult {
  bool is_retryable = false;
  std::string model_guidance_message;  // told to the model; may be set on a final result too
  absl::Duration minimum_sleep_duration = absl::ZeroDuration();  // zero: no minimum
  std::string UserErrorNumber;
};

}  // namespace hov::agent
