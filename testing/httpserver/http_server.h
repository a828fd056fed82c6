// Test fixtures for code that speaks HTTP: a tiny HTTP/1.1 server on 127.0.0.1 over plain
// sockets, and the loopback socket helpers it is built on (also used by tests that run their own
// protocol, such as a TLS peer). Nothing here listens beyond the loopback interface.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "absl/time/time.h"

namespace hov::httpserver {

// A listening TCP socket on 127.0.0.1 at a port the kernel picks; stores the port in *port.
// Returns the descriptor, or -1 when the socket cannot be set up.
int ListenLoopback(int backlog, int* port);

// A loopback port that was free a moment ago and has nothing listening on it: connections to it
// are refused.
int UnusedLoopbackPort();

// A TCP connection to 127.0.0.1:port; returns the descriptor (close-on-exec), or -1 when the
// connection is refused or cannot be made.
int ConnectLoopback(int port);

struct Response {
  int status = 200;
  std::string body;
  std::string extra_headers;  // "Name: value\r\n" lines
};

// One request on a connection of a HandlerServer, as the handler sees it: the parsed head, the
// body on demand, and raw writes so a handler can stream, stall or misbehave at will.
class Exchange {
 public:
  Exchange(int fd, std::string head, std::string early_body, const absl::Notification& stop);

  const std::string& head() const { return head_; }  // request line and header lines
  const std::string& method() const { return method_; }
  const std::string& path() const { return path_; }  // request target as sent
  // The value of a request header field (name without case), "" when absent.
  std::string HeaderValue(std::string_view name) const;
  // The request body, by Content-Length or chunked transfer coding.
  std::string ReadBody();

  // Sends raw bytes; false once the peer is gone.
  bool Write(std::string_view bytes);
  // "HTTP/1.1 <status> X" with the extra header lines ("Name: value\r\n" each), then either
  // Content-Length (body_length >= 0) or chunked transfer coding; "Connection: close" always.
  bool WriteHead(int status, std::string_view extra_headers, int64_t body_length);
  bool WriteChunk(std::string_view piece);
  bool EndChunks();
  // A complete response with a Content-Length body.
  bool Reply(int status, std::string_view body, std::string_view extra_headers = "");

  // Waits for d or until the server stops; false when it stopped.
  bool Pause(absl::Duration d) const;
  // Waits up to d for the client to close its end; true when it did.
  bool WaitPeerClosed(absl::Duration d);

 private:
  int fd_;
  std::string head_;
  std::string method_;
  std::string path_;
  std::string pending_;  // body bytes read together with the head
  const absl::Notification& stop_;
};

using Handler = std::function<void(Exchange&)>;

// Runs a handler for each connection's one request, on a thread per connection. The destructor
// shuts every connection down (waking handlers blocked on the socket, Pause returns false) and
// joins the threads, so handlers must bound their own waits.
class HandlerServer {
 public:
  explicit HandlerServer(Handler handler);
  ~HandlerServer();
  HandlerServer(const HandlerServer&) = delete;
  HandlerServer& operator=(const HandlerServer&) = delete;

  int port() const { return port_; }
  std::string URL(const std::string& path) const;
  // The request heads received so far.
  std::vector<std::string> Requests() const;

 private:
  void Accept();
  void Serve(int fd);

  const Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  absl::Notification stop_;
  std::thread acceptor_;
  mutable absl::Mutex mu_;
  std::vector<std::thread> workers_ ABSL_GUARDED_BY(mu_);
  std::vector<int> conns_ ABSL_GUARDED_BY(mu_);
  std::vector<std::string> requests_ ABSL_GUARDED_BY(mu_);
};

// Answers each connection once (Connection: close) with the response routed by the request path,
// or 404 "not found" for a path without a route. Serves until destroyed.
class Server {
 public:
  explicit Server(std::map<std::string, Response> routes);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return server_.port(); }
  std::string URL(const std::string& path) const { return server_.URL(path); }
  // The request heads received so far.
  std::vector<std::string> Requests() const { return server_.Requests(); }

 private:
  const std::map<std::string, Response> routes_;
  HandlerServer server_;
};

}  // namespace hov::httpserver
