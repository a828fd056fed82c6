// The scheme and host name of a URL, and ports removed from host texts: what the checks on
// plugin URLs and credential domains look at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hov::noctra::utils {

struct URLHost {
  std::string scheme;    // lower case
  std::string hostname;  // without port or IPv6 brackets
};

// nullopt when the text does not parse as a URL.
std::optional<URLHost> ParseURLHost(std::string_view url);

// "h:p" and "[v6]:p" give "h" and "v6"; any text that does not split as host and port is kept.
std::string_view StripPort(std::string_view hostport);

std::string AsciiLower(std::string_view s);

// s without leading and trailing ASCII white space.
std::string_view TrimSpace(std::string_view s);

}  // namespace hov::noctra::utils
