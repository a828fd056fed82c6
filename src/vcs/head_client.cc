#include "vcs/head_client.h"

#include <memory>
#include <utility>

#include "utils/http/client.h"

namespace hov::vcs {
namespace {

namespace http = ::hov::utils::http;

class HttpHeadClient : public HeadClient {
 public:
  explicit HttpHeadClient(HeadClientOptions options)
      : client_({.check_redirect = [](const http::Request&, std::span<const http::Request>) {
                   return Error(http::ErrUseLastResponse);  // a redirect is the answer
                 },
                 .ca_file = std::move(options.CAInfo)}) {}

  Result<int> Head(const Context& ctx, const std::string& url) const override {
    Result<http::Response> resp = client_.Do(ctx, {.method = "HEAD", .url = url});
    if (!resp.ok()) {
      if (Is(resp.error(), http::ErrInvalidURL)) {
        return Errorf("%w: %w", ErrInvalidRequestURL, resp.error());
      }
      return resp.error();
    }
    (void)resp->Close();
    return resp->status_code;
  }

 private:
  const http::Client client_;
};

}  // namespace

HeadClientPtr NewHeadClient(HeadClientOptions options) {
  return std::make_shared<HttpHeadClient>(std::move(options));
}

const HeadClientPtr& DefaultHeadClient() {
  static const HeadClientPtr* client = new HeadClientPtr(NewHeadClient());
  return *client;
}

}  // namespace hov::vcs
