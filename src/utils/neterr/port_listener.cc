#include "utils/neterr/port_listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "absl/strings/str_cat.h"
#include "utils/neterr/net_errors.h"

namespace hov::utils {
namespace {

std::string SockaddrString(const sockaddr_storage& ss, int* port) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    *port = ntohs(a->sin6_port);
    return absl::StrCat("[", buf, "]:", *port);
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
  inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
  *port = ntohs(a->sin_port);
  return absl::StrCat(buf, ":", *port);
}

// Go-style host:port split: the port follows the last colon; a host with
// colons must be bracketed.
Error SplitHostPort(const std::string& address, std::string* host, std::string* port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    return Errorf("address %s: missing port in address", address);
  }
  std::string h = address.substr(0, colon);
  if (!h.empty() && h.front() == '[') {
    if (h.back() != ']') return Errorf("address %s: missing ']' in address", address);
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string::npos) {
    return Errorf("address %s: too many colons in address", address);
  }
  *host = h;
  *port = address.substr(colon + 1);
  return Error();
}

}  // namespace

Result<std::unique_ptr<PortListener>> NewPortListener(std::string_view host_in, int port_in) {
  const std::string address = Sprintf("%s:%d", host_in, port_in);
  std::string host, port;
  if (Error err = SplitHostPort(address, &host, &port)) {
    return NewOpError("listen", "tcp", "", err);
  }

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  hints.ai_family = host.empty() ? AF_INET6 : AF_UNSPEC;
  addrinfo* res = nullptr;
  int gai = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (gai != 0 && host.empty()) {  // no IPv6 here: listen on every IPv4 address
    hints.ai_family = AF_INET;
    gai = getaddrinfo(nullptr, port.c_str(), &hints, &res);
  }
  if (gai != 0) {
    return NewOpError("listen", "tcp", address,
                      Errorf("lookup %s: %s", host, std::string(gai_strerror(gai))));
  }
  // Prefer an IPv4 address when the name has both, as the platform does.
  const addrinfo* pick = res;
  for (const addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      pick = ai;
      break;
    }
  }
  if (host.empty()) pick = res;

  auto fail = [&](const char* call, int errnum) -> Error {
    freeaddrinfo(res);
    return NewOpError("listen", "tcp", address, NewSyscallError(call, errnum));
  };
  int fd = socket(pick->ai_family, pick->ai_socktype | SOCK_CLOEXEC, pick->ai_protocol);
  if (fd < 0) return fail("socket", errno);
  int one = 1, zero = 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (pick->ai_family == AF_INET6 && host.empty()) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  }
  if (bind(fd, pick->ai_addr, pick->ai_addrlen) != 0) {
    int e = errno;
    close(fd);
    return fail("bind", e);
  }
  if (listen(fd, SOMAXCONN) != 0) {
    int e = errno;
    close(fd);
    return fail("listen", e);
  }
  freeaddrinfo(res);
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  int bound_port = 0;
  std::string bound = SockaddrString(ss, &bound_port);
  return std::unique_ptr<PortListener>(new PortListener(fd, std::move(bound), bound_port));
}

PortListener::~PortListener() {
  if (!closed_.exchange(true)) shutdown(fd_, SHUT_RDWR);
  close(fd_);
}

Result<int> PortListener::Accept() {
  while (true) {
    if (closed_.load()) return NewOpError("accept", "tcp", addr_, ErrNetClosing);
    int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) return conn;
    int e = errno;
    if (closed_.load()) return NewOpError("accept", "tcp", addr_, ErrNetClosing);
    if (e == EINTR || e == ECONNABORTED) continue;
    return NewOpError("accept", "tcp", addr_, NewSyscallError("accept", e));
  }
}

Error PortListener::Close() {
  if (closed_.exchange(true)) return NewOpError("close", "tcp", addr_, ErrNetClosing);
  // shutdown wakes a blocked accept; the descriptor itself is released in the
  // destructor so a racing Accept never touches a reused number.
  shutdown(fd_, SHUT_RDWR);
  return Error();
}

}  // namespace hov::utils
