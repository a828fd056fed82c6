// Test fixtures for code that speaks HTTP: a tiny HTTP/1.1 server on 127.0.0.1 over plain
// sockets, and the loopback socket helpers it is built on (also used by tests that run their own
// protocol, such as a TLS peer). Nothing here listens beyond the loopback interface.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"

namespace hov::httpserver {

// A listening TCP socket on 127.0.0.1 at a port the kernel picks; stores the port in *port.
// Returns the descriptor, or -1 when the socket cannot be set up.
int ListenLoopback(int backlog, int* port);

// A loopback port that was free a moment ago and has nothing listening on it: connections to it
// are refused.
int UnusedLoopbackPort();

struct Response {
  int status = 200;
  std::string body;
  std::string extra_headers;  // "Name: value\r\n" lines
};

// Answers each connection once (Connection: close) with the response routed by the request path,
// or 404 "not found" for a path without a route. Serves on its own thread until destroyed.
class Server {
 public:
  explicit Server(std::map<std::string, Response> routes);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string URL(const std::string& path) const;
  // The request heads received so far.
  std::vector<std::string> Requests() const;

 private:
  void Serve();

  const std::map<std::string, Response> routes_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable absl::Mutex mu_;
  std::vector<std::string> requests_ ABSL_GUARDED_BY(mu_);
};

}  // namespace hov::httpserver
