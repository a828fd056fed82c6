#include "noctra/utils/pluginauth/urlhost.h"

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
  return URLHost{AsciiLower(u->scheme), std::string(host)};
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

}  // namespace hov::noctra::utils
