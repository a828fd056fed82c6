// The HTTP client that asks whether a repository's web address answers: one HEAD request, no
// credentials, redirects not followed, no time limit of its own (the caller's context bounds it).
#pragma once

#include <memory>
#include <string>

#include "base/context/context.h"
#include "base/errors/errors.h"

namespace hov::vcs {

// The URL cannot make a request (Head's error then wraps this).
HOV_SENTINEL_ERROR(ErrInvalidRequestURL, "invalid request URL");

class HeadClient {
 public:
  virtual ~HeadClient() = default;
  // The status of the response to a HEAD request for url (a redirect is an answer). Fails when
  // no response arrives (refused, TLS, cancelled), or with ErrInvalidRequestURL before any
  // traffic.
  virtual Result<int> Head(const Context& ctx, const std::string& url) const = 0;
};
using HeadClientPtr = std::shared_ptr<const HeadClient>;

struct HeadClientOptions {
  // A PEM file of certificate authorities to trust instead of the system's (tests).
  std::string CAInfo;
};

HeadClientPtr NewHeadClient(HeadClientOptions options = {});
// The process-wide client with the system's trust store, made on first use.
const HeadClientPtr& DefaultHeadClient();

}  // namespace hov::vcs
