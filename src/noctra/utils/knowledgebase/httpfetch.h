// The small HTTP client of the document fetcher: one request with a total time limit, redirects
// followed by hand so that each target passes the internal-URL policy first.
#pragma once

#include <cstdint>
#include <string>

#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "noctra/utils/knowledgebase/knowledgebase.h"

namespace hov::noctra::utils::kbhttp {

struct Request {
  bool Head = false;                // HEAD, else GET
  std::string URL;
  absl::Duration Timeout;           // the whole exchange, redirects and body included
  const Context* Ctx = nullptr;     // cancels the request when set
  const URLPolicyDenial* Policy = nullptr;
  // The most body bytes (after content decoding) read before the request fails; negative: no
  // limit.
  int64_t MaxBodyBytes = -1;
};

struct Response {
  long Status = 0;
  std::string ContentType;
  std::string Body;  // GET only
};

// Redirects a client follows before it gives up ("stopped after 10 redirects").
inline constexpr int kMaxRedirects = 10;

// Sends the request. A redirect the policy refuses ends it with the policy's own error and sets
// *policy_refused; other failures, a body over MaxBodyBytes included, are errors of the shape
// "Get \"<url>\": <reason>". Any status is a response, not an error.
Result<Response> Do(const transport::Transport& transport, const Request& req,
                    bool* policy_refused);

}  // namespace hov::noctra::utils::kbhttp
