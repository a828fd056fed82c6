#include "noctra/command/sandboxproxy/hostmatch.h"

#include <string>

#include "base/strings/strings.h"
#include "noctra/command/sandboxproxy/authrule.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::sandboxproxy {
namespace {

int Cmp(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string_view StripPort(std::string_view hp) {
  size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) return hp;  // no port
  std::string_view host;
  if (hp.starts_with('[')) {
    size_t end = hp.find(']');
    // "[v6]" must be followed directly by the port's colon.
    if (end == std::string_view::npos || end + 1 != colon) return hp;
    host = hp.substr(1, end - 1);
    if (host.find('[') != std::string_view::npos) return hp;
  } else {
    host = hp.substr(0, colon);
    // A bare IPv6 address has too many colons to carry a port.
    if (host.find_first_of(":[]") != std::string_view::npos) return hp;
  }
  if (hp.substr(colon + 1).find_first_of("[]") != std::string_view::npos) return hp;
  return host;
}

bool HostMatches(std::string_view host, std::string_view pattern) {
  std::string h = strings::ToLowerASCII(StripPort(host));
  std::string p = strings::ToLowerASCII(StripPort(pattern));
  if (p.size() >= 2 && p.starts_with("*.")) {
    std::string_view dotted = std::string_view(p).substr(1);  // "." + domain
    return h.size() > dotted.size() && h.ends_with(dotted);
  }
  return h == p;
}

int CompareAuthRuleSpecificity(const AuthRule& a, const AuthRule& b) {
  bool wa = a.Host.starts_with("*.");
  bool wb = b.Host.starts_with("*.");
  if (wa != wb) return wa ? 1 : -1;
  if (a.Host.size() != b.Host.size()) return a.Host.size() > b.Host.size() ? -1 : 1;
  if (a.Path.size() != b.Path.size()) return a.Path.size() > b.Path.size() ? -1 : 1;
  if (int c = Cmp(a.Host, b.Host)) return c;
  if (int c = Cmp(a.Path, b.Path)) return c;
  return Cmp(a.Name, b.Name);
}

bool ConfigHasAuthForHost(const brm::project_pb::TamselConfig* config, std::string_view host) {
  if (config == nullptr) return false;
  for (const auto& [name, auth] : config->auth()) {
    for (const brm::project_pb::TamselRule& r : auth.rules()) {
      if (HostMatches(host, r.host())) return true;
    }
  }
  return false;
}

}  // namespace hov::sandboxproxy
