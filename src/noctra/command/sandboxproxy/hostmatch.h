// Host matching of the credential proxy's auth rules, with "*." wildcards, and the order in
// which the rules are tried.
#pragma once

#include <string_view>

namespace brm::project_pb {
class TamselConfig;
}  // namespace brm::project_pb

namespace hov::sandboxproxy {

struct AuthRule;

// Ports are removed from both sides and case is ignored. A pattern "*.<domain>" matches strict
// subdomains of <domain> only (never the bare domain); any other pattern matches the equal host.
bool HostMatches(std::string_view host, std::string_view pattern);

// -1 when a should be tried before b, 1 after, 0 when equal: exact hosts before wildcards, then
// longer host, longer path, host, path and name in byte order.
int CompareAuthRuleSpecificity(const AuthRule& a, const AuthRule& b);

// Whether some rule of some auth entry of the configuration (may be null) matches the host.
bool ConfigHasAuthForHost(const brm::project_pb::TamselConfig* config, std::string_view host);

// The host of "host:port" or "[v6]:port"; any text that does not split as host and port is
// kept whole (so "[v6]" keeps its brackets).
std::string_view StripPort(std::string_view hostport);

}  // namespace hov::sandboxproxy
