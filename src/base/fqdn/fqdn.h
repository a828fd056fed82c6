// The machine's fully qualified host name, found without touching the network.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/errors/errors.h"

namespace hov::fqdn {

// Asks the operating system for the host name and looks for a longer, dotted name of it in the
// hosts file only; no query ever leaves the machine. Returns the bare host name when the hosts
// file knows nothing better. The only error is the system's failure to report a host name, and
// "localhost" comes with it.
std::pair<std::string, Error> FqdnFromLocalResolver();

// The same lookup for a given host name against a given hosts file (for tests and callers that
// already know the name).
std::string FqdnFromHostsFile(std::string_view hostname, const std::string& hosts_path);

}  // namespace hov::fqdn
