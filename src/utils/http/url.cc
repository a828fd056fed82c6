#include "utils/http/url.h"

#include <curl/curl.h>

#include <memory>

#include "absl/strings/ascii.h"
#include "base/strings/strings.h"

namespace hov::utils::http {
namespace {

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

std::string Part(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return "";
  std::unique_ptr<char, CurlFree> owned(raw);
  return std::string(raw);
}

}  // namespace

Result<URLParts> ParseURL(std::string_view url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u) return Errorf("%w: out of memory", ErrInvalidURL);
  // A NUL inside the text would silently cut the URL short.
  if (url.find('\0') != std::string_view::npos) {
    return Errorf("%w: NUL byte in URL", ErrInvalidURL);
  }
  const std::string text(url);
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return Errorf("%w: %s", ErrInvalidURL, curl_url_strerror(rc));
  URLParts parts;
  parts.scheme = absl::AsciiStrToLower(Part(u.get(), CURLUPART_SCHEME));
  parts.host = absl::AsciiStrToLower(Part(u.get(), CURLUPART_HOST));
  char* port = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    parts.port = port;
    curl_free(port);
  }
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  return parts;
}

Result<std::string> ResolveReference(std::string_view base, std::string_view ref) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u) return Errorf("%w: out of memory", ErrInvalidURL);
  if (base.find('\0') != std::string_view::npos || ref.find('\0') != std::string_view::npos) {
    return Errorf("%w: NUL byte in URL", ErrInvalidURL);
  }
  const std::string base_text(base);
  const std::string ref_text(ref);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base_text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OK) {
    rc = curl_url_set(u.get(), CURLUPART_URL, ref_text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  }
  if (rc != CURLUE_OK) return Errorf("%w: %s", ErrInvalidURL, curl_url_strerror(rc));
  return Part(u.get(), CURLUPART_URL);
}

std::string RedactURL(std::string_view url) {
  // The fragment and the query go first: an '@' or '/' inside them says nothing about the
  // authority.
  const size_t cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const size_t auth_start = scheme_end + 3;
  size_t auth_end = url.find('/', auth_start);
  if (auth_end == std::string_view::npos) auth_end = url.size();
  const size_t at = url.substr(auth_start, auth_end - auth_start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, auth_start));
  out += url.substr(auth_start + at + 1);
  return out;
}

bool IsDomainOrSubdomain(std::string_view dest, std::string_view host) {
  const std::string d = strings::ToLowerASCII(dest);
  const std::string h = strings::ToLowerASCII(host);
  if (d == h) return true;
  return d.size() > h.size() && d.ends_with(h) && d[d.size() - h.size() - 1] == '.';
}

}  // namespace hov::utils::http
