#pragma once

// A TCP listener on a host and port.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::utils {

class PortListener {
 public:
  ~PortListener();
  PortListener(const PortListener&) = delete;
  PortListener& operator=(const PortListener&) = delete;

  // Waits for the next connection and returns its socket (close-on-exec),
  // owned by the caller. After Close it fails with ErrNetClosing inside an
  // "accept" operation error.
  Result<int> Accept();
  // Stops listening and wakes a blocked Accept. Closing twice is an error.
  Error Close();
  // The bound address ("127.0.0.1:8080", "[::]:8080").
  std::string Addr() const { return addr_; }
  int Port() const { return port_; }

 private:
  friend Result<std::unique_ptr<PortListener>> NewPortListener(std::string_view, int);
  PortListener(int fd, std::string addr, int port) : fd_(fd), addr_(std::move(addr)), port_(port) {}

  const int fd_;
  const std::string addr_;
  const int port_;
  std::atomic<bool> closed_{false};
};

// Listens on TCP at "host:port" (an empty host means every local address; port
// 0 picks a free one). The listen error comes back as the platform words it.
Result<std::unique_ptr<PortListener>> NewPortListener(std::string_view host, int port);

}  // namespace hov::utils
