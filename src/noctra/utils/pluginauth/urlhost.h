// The scheme and host name of a URL: what the checks on plugin URLs look at.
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

}  // namespace hov::noctra::utils
