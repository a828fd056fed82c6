#include "vcs/head_client.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <utility>

#include "base/strfmt/strfmt.h"
#include "utils/transport/transport.h"

namespace hov::vcs {
namespace {

int OnProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(userp)->load() ? 1 : 0;
}

class CurlHeadClient : public HeadClient {
 public:
  explicit CurlHeadClient(HeadClientOptions options)
      : options_(std::move(options)), transport_(transport::GetTransport()) {}

  Result<int> Head(const Context& ctx, const std::string& url) const override {
    {
      std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
      if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return errors::Wrapf(ErrInvalidRequestURL, "parse %q", url);
      }
    }
    if (Error err = ctx.Err()) return err;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(transport_->NewHandle(), curl_easy_cleanup);
    if (!curl) return New("cannot start an HTTP request");
    CURL* c = curl.get();

    auto aborted = std::make_shared<std::atomic<bool>>(false);
    std::function<bool()> stop = AfterFunc(ctx, [aborted] { aborted->store(true); });
    struct StopOnExit {
      std::function<bool()>& stop;
      ~StopOnExit() { stop(); }
    } stop_on_exit{stop};

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // The address comes from a repository's configuration: only web protocols, and no
    // credentials from a netrc file or anywhere else.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, aborted.get());
    if (!options_.CAInfo.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.CAInfo.c_str());

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      if (rc == CURLE_ABORTED_BY_CALLBACK && ctx.Err()) {
        return Errorf("Head %q: %w", url, ctx.Err());
      }
      return Errorf("Head %q: %s", url, errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
  }

 private:
  const HeadClientOptions options_;
  const std::shared_ptr<transport::Transport> transport_;
};

}  // namespace

HeadClientPtr NewHeadClient(HeadClientOptions options) {
  return std::make_shared<CurlHeadClient>(std::move(options));
}

const HeadClientPtr& DefaultHeadClient() {
  static const HeadClientPtr* client = new HeadClientPtr(NewHeadClient());
  return *client;
}

}  // namespace hov::vcs
