#include "base/fqdn/fqdn.h"

#include <arpa/inet.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"

namespace hov::fqdn {
namespace {

// Names with a dot are absolute (trailing dot added); dotless local names such as "localhost"
// stay as they are. This is how the program's resolver keys and returns hosts-file names, and it
// is why the first dotted reverse name is taken as the fully qualified one.
std::string AbsDomainName(std::string_view s) {
  std::string out(s);
  if (out.find('.') != std::string::npos && out.back() != '.') out.push_back('.');
  return out;
}

// The canonical text of an IP literal (so "::0001" and "::1" match), or "" when it is none.
std::string CanonicalIP(std::string_view literal) {
  std::string text(literal);
  std::string zone;
  if (size_t pct = text.find('%'); pct != std::string::npos) {
    zone = text.substr(pct);
    text.resize(pct);
  }
  char buf[INET6_ADDRSTRLEN];
  unsigned char raw[16];
  if (zone.empty() && inet_pton(AF_INET, text.c_str(), raw) == 1) {
    return inet_ntop(AF_INET, raw, buf, sizeof buf) != nullptr ? buf : "";
  }
  if (inet_pton(AF_INET6, text.c_str(), raw) == 1 && zone.size() != 1) {
    return inet_ntop(AF_INET6, raw, buf, sizeof buf) != nullptr ? std::string(buf) + zone : "";
  }
  return "";
}

// Presentation-format domain name check; reverse answers that fail it make the lookup fail.
bool IsDomainName(std::string_view s) {
  if (s == ".") return true;
  size_t l = s.size();
  if (l == 0 || l > 254 || (l == 254 && s[l - 1] != '.')) return false;
  char last = '.';
  bool non_numeric = false;
  int partlen = 0;
  for (char c : s) {
    if (absl::ascii_isalpha(static_cast<unsigned char>(c)) || c == '_') {
      non_numeric = true;
      ++partlen;
    } else if (absl::ascii_isdigit(static_cast<unsigned char>(c))) {
      ++partlen;
    } else if (c == '-') {
      if (last == '.') return false;
      ++partlen;
      non_numeric = true;
    } else if (c == '.') {
      if (last == '.' || last == '-') return false;
      if (partlen > 63 || partlen == 0) return false;
      partlen = 0;
    } else {
      return false;
    }
    last = c;
  }
  if (last == '-' || partlen > 63) return false;
  return non_numeric;
}

struct Hosts {
  absl::flat_hash_map<std::string, std::vector<std::string>> by_name;  // lower-case abs name
  absl::flat_hash_map<std::string, std::vector<std::string>> by_addr;  // canonical address
};

Hosts ReadHosts(const std::string& path) {
  Hosts h;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::vector<absl::string_view> f =
        absl::StrSplit(line, absl::ByAnyChar(" \t\r\n"), absl::SkipEmpty());
    if (f.size() < 2) continue;
    std::string addr = CanonicalIP(std::string_view(f[0].data(), f[0].size()));
    if (addr.empty()) continue;
    for (size_t i = 1; i < f.size(); ++i) {
      std::string name(f[i].data(), f[i].size());
      h.by_name[AbsDomainName(absl::AsciiStrToLower(name))].push_back(addr);
      h.by_addr[addr].push_back(AbsDomainName(name));
    }
  }
  return h;
}

}  // namespace

std::string FqdnFromHostsFile(std::string_view hostname, const std::string& hosts_path) {
  std::string host(hostname);
  Hosts hosts = ReadHosts(hosts_path);
  // Forward lookup: an address literal stands for itself; otherwise the hosts file alone
  // answers, because every network lookup is prohibited here.
  std::vector<std::string> addrs;
  if (!CanonicalIP(host).empty()) {
    addrs.push_back(host);
  } else if (auto it = hosts.by_name.find(AbsDomainName(absl::AsciiStrToLower(host)));
             it != hosts.by_name.end()) {
    addrs = it->second;
  }
  for (const std::string& addr : addrs) {
    auto names = hosts.by_addr.find(CanonicalIP(addr));
    if (names == hosts.by_addr.end()) continue;  // no local answer: the lookup fails
    bool malformed = false;
    for (const std::string& n : names->second) malformed |= !IsDomainName(n);
    if (malformed) continue;  // a lookup with malformed answers counts as failed
    for (const std::string& n : names->second) {
      if (!n.empty() && n.back() == '.') return n.substr(0, n.size() - 1);
    }
  }
  return host;
}

std::pair<std::string, Error> FqdnFromLocalResolver() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) {
    return {"localhost", NewSyscallError("gethostname", errno)};
  }
  return {FqdnFromHostsFile(buf, "/etc/hosts"), Error()};
}

}  // namespace hov::fqdn
