// Whether a failed model call is worth another attempt, how long to wait at least, and what to
// tell the model on the retry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/hook/hook.h"
#include "pellix_coder/framework/agent/classify.h"

namespace brm::noctra_pb {
class ModelAPIRetryConfig;
class NoctraErrorDetails;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

// The decision on one failure (the model client interface's own record). The empty result
// means final with no message.
using ClassifyErrorResult = agent::ClassifyErrorResult;

// The longest server-requested delay that still allows a retry.
inline constexpr absl::Duration kMaxServerRetryDelay = absl::Seconds(30);

// Decides from the error alone. `evaluation_mode`: the sign-in provider reports evaluation
// mode. The error must not be absent.
ClassifyErrorResult IsRetryableAPIError(const Error& err, bool evaluation_mode);

// The delay the server asked for, if any. Retry-After dates are measured from `now`.
std::optional<absl::Duration> ExtractRetryDelayFromError(const Error& err,
                                                         absl::Time now = absl::Now());

// Retryability judged from stored error details; false for none.
bool RetryableFromErrorDetails(const brm::noctra_pb::NoctraErrorDetails* details);

// Marks an error that ended a stream after part of the answer had arrived (nil stays nil).
Error MarkMidStreamError(Error err);
bool IsMidStreamError(const Error& err);

// Whether the error carries this error-info reason.
bool HasErrorInfoReason(const Error& err, std::string_view reason);

// The longest back-off of the model API retries.
absl::Duration ModelAPIMaxSleep(const brm::noctra_pb::ModelAPIRetryConfig& config);

// Parses a Retry-After header value: seconds, or one of the three HTTP date forms (a date in the
// future gives the time until it). None otherwise.
std::optional<absl::Duration> ParseRetryAfter(std::string_view value, absl::Time now);

// The provider pages whose addresses, next to a resource-exhausted marker, mark a hard quota
// error of the hosted generative-model API (configuration; empty by default).
// Installed at start-up (Keep) or by tests until the restorer goes.
HookRestorer ReplaceHardQuotaURLMarkers(std::vector<std::string> markers);

}  // namespace hov::noctra::utils
