#include "noctra/utils/pluginauth/urlhost.h"

#include "base/strings/strings.h"
#include "fs/uri.h"

namespace hov::noctra::utils {
namespace {

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<URLHost> ParseURLHost(std::string_view url) {
  Result<fs::ParsedURI> u = fs::ParseURI(url);
  if (!u.ok()) return std::nullopt;
  // The host of a URL: a port is only split off when it is numeric (possibly empty).
  std::string_view host = u->host;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && AllDigits(host.substr(colon + 1)) &&
      (host.front() != '[' || host[colon - 1] == ']')) {
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return URLHost{strings::ToLowerASCII(u->scheme), std::string(host)};
}

}  // namespace hov::noctra::utils
