// The URL handling the HTTP client needs: parsing a request target, the form of a URL that may
// appear in an error text, and the host rule for carrying credentials across a redirect.
#pragma once

#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::utils::http {

// A request URL that does not parse (the parse error wraps it).
HOV_SENTINEL_ERROR(ErrInvalidURL, "invalid URL");

struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets or port
  std::string port;    // the scheme's default when the URL names none
};

// Parses an absolute URL of any scheme. Fails with an error wrapping ErrInvalidURL.
Result<URLParts> ParseURL(std::string_view url);

// The absolute URL that ref (a Location header: absolute, or relative to base) stands for.
Result<std::string> ResolveReference(std::string_view base, std::string_view ref);

// url without its user information, query and fragment: the only form of a URL that goes into
// an error text or a log line (both may carry secrets). Works on text that does not parse too.
std::string RedactURL(std::string_view url);

// Whether dest is host itself or one of its subdomains (host names compared in lower case).
bool IsDomainOrSubdomain(std::string_view dest, std::string_view host);

}  // namespace hov::utils::http
