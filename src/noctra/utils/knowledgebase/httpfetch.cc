#include "noctra/utils/knowledgebase/httpfetch.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "utils/neterr/net_errors.h"
#include "utils/transport/transport.h"

namespace hov::noctra::utils::kbhttp {
namespace {

using ::hov::utils::NewURLError;

struct Exchange {
  CURL* curl = nullptr;
  bool head = false;
  std::string content_type;
  std::string body;
  int64_t max_body = -1;
  bool too_large = false;
  std::shared_ptr<std::atomic<bool>> aborted;
};

size_t OnHeader(char* data, size_t size, size_t nmemb, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  const size_t n = size * nmemb;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    ex->content_type.clear();  // a new response (after a redirect or an interim status)
  } else if (line.size() >= 13 &&
             absl::EqualsIgnoreCase(absl::string_view(line.data(), 13), "content-type:")) {
    const absl::string_view value(line.data() + 13, line.size() - 13);
    ex->content_type = std::string(absl::StripAsciiWhitespace(value));
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t nmemb, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  const size_t n = size * nmemb;
  long status = 0;
  curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status < 400) return n;  // a redirect's body is never read
  // The body is held in memory: past the limit the transfer stops (a short count aborts it).
  if (ex->max_body >= 0 && ex->body.size() + n > static_cast<uint64_t>(ex->max_body)) {
    ex->too_large = true;
    return 0;
  }
  ex->body.append(data, n);
  return n;
}

int OnProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(userp)->aborted->load() ? 1 : 0;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<Response> Do(const transport::Transport& transport, const Request& req,
                    bool* policy_refused) {
  *policy_refused = false;
  const char* op = req.Head ? "Head" : "Get";
  std::unique_ptr<CURL, void (*)(CURL*)> curl(transport.NewHandle(), curl_easy_cleanup);
  if (!curl) return NewURLError(op, req.URL, New("cannot start an HTTP request"));

  Exchange ex;
  ex.curl = curl.get();
  ex.head = req.Head;
  ex.max_body = req.MaxBodyBytes;
  ex.aborted = std::make_shared<std::atomic<bool>>(false);
  std::function<bool()> stop;
  if (req.Ctx != nullptr) {
    stop = AfterFunc(*req.Ctx, [aborted = ex.aborted] { aborted->store(true); });
  }
  struct StopOnExit {
    std::function<bool()>& stop;
    ~StopOnExit() {
      if (stop) stop();
    }
  } stop_on_exit{stop};

  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Only HTTP(S): a URL from a page or a model must not reach local files or other protocols.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ex);
  if (req.Head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);

  const absl::Time deadline = absl::Now() + req.Timeout;
  std::string url = req.URL;
  for (int redirects = 0;;) {
    const int64_t left_ms = absl::ToInt64Milliseconds(deadline - absl::Now());
    if (left_ms <= 0) {
      return NewURLError(op, url, New("context deadline exceeded (Client.Timeout exceeded)"));
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left_ms));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    ex.body.clear();
    ex.too_large = false;
    errbuf[0] = '\0';
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      if (ex.too_large) {
        return NewURLError(
            op, url, Errorf("response body exceeds the limit of %d bytes", req.MaxBodyBytes));
      }
      if (rc == CURLE_ABORTED_BY_CALLBACK && req.Ctx != nullptr && req.Ctx->Err()) {
        return NewURLError(op, url, req.Ctx->Err());
      }
      if (rc == CURLE_OPERATION_TIMEDOUT) {
        return NewURLError(op, url, New("context deadline exceeded (Client.Timeout exceeded)"));
      }
      return NewURLError(op, url, New(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (!IsRedirect(status) || location == nullptr) {
      return Response{status, std::move(ex.content_type), std::move(ex.body)};
    }
    std::string target = location;
    ++redirects;
    if (req.Policy != nullptr && *req.Policy) {
      if (Error denied = (*req.Policy)(target)) {
        *policy_refused = true;
        return denied;
      }
    }
    if (redirects >= kMaxRedirects) {
      return NewURLError(op, target, New("stopped after 10 redirects"));
    }
    url = std::move(target);
  }
}

}  // namespace hov::noctra::utils::kbhttp
