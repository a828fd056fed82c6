#include "testing/httpserver/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "base/strings/strings.h"

namespace hov::httpserver {

int ListenLoopback(int backlog, int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int UnusedLoopbackPort() {
  int port = 0;
  int fd = ListenLoopback(1, &port);
  if (fd >= 0) close(fd);
  return port;
}

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

Exchange::Exchange(int fd, std::string head, std::string early_body,
                   const absl::Notification& stop)
    : fd_(fd), head_(std::move(head)), pending_(std::move(early_body)), stop_(stop) {
  const size_t sp1 = head_.find(' ');
  const size_t sp2 = head_.find(' ', sp1 + 1);
  method_ = head_.substr(0, sp1);
  if (sp1 != std::string::npos) path_ = head_.substr(sp1 + 1, sp2 - sp1 - 1);
}

std::string Exchange::HeaderValue(std::string_view name) const {
  const std::string want = strings::ToLowerASCII(name) + ":";
  size_t start = head_.find("\r\n");
  while (start != std::string::npos && start + 2 < head_.size()) {
    const size_t end = head_.find("\r\n", start + 2);
    const std::string line = head_.substr(start + 2, end - start - 2);
    if (strings::ToLowerASCII(line).rfind(want, 0) == 0) {
      std::string v = line.substr(want.size());
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      return v;
    }
    start = end;
  }
  return "";
}

std::string Exchange::ReadBody() {
  auto fill = [&](size_t want) {
    char buf[4096];
    while (pending_.size() < want) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      pending_.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  auto fill_line = [&]() -> size_t {
    char buf[4096];
    size_t nl;
    while ((nl = pending_.find("\r\n")) == std::string::npos) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return std::string::npos;
      pending_.append(buf, static_cast<size_t>(n));
    }
    return nl;
  };
  std::string body;
  if (strings::ToLowerASCII(HeaderValue("Transfer-Encoding")) == "chunked") {
    for (;;) {
      const size_t nl = fill_line();
      if (nl == std::string::npos) return body;
      const size_t size = std::stoul(pending_.substr(0, nl), nullptr, 16);
      pending_.erase(0, nl + 2);
      if (!fill(size + 2)) return body;
      body += pending_.substr(0, size);
      pending_.erase(0, size + 2);
      if (size == 0) return body;
    }
  }
  const std::string length = HeaderValue("Content-Length");
  const size_t want = length.empty() ? 0 : std::stoul(length);
  fill(want);
  body = pending_.substr(0, want);
  pending_.erase(0, body.size());
  return body;
}

bool Exchange::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Exchange::WriteHead(int status, std::string_view extra_headers, int64_t body_length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  head += body_length >= 0 ? "Content-Length: " + std::to_string(body_length) + "\r\n"
                           : std::string("Transfer-Encoding: chunked\r\n");
  head += "Connection: close\r\n";
  head += extra_headers;
  head += "\r\n";
  return Write(head);
}

bool Exchange::WriteChunk(std::string_view piece) {
  char size[32];
  snprintf(size, sizeof size, "%zx\r\n", piece.size());
  return Write(std::string(size) + std::string(piece) + "\r\n");
}

bool Exchange::EndChunks() { return Write("0\r\n\r\n"); }

bool Exchange::Reply(int status, std::string_view body, std::string_view extra_headers) {
  return WriteHead(status, extra_headers, static_cast<int64_t>(body.size())) && Write(body);
}

bool Exchange::Pause(absl::Duration d) const { return !stop_.WaitForNotificationWithTimeout(d); }

bool Exchange::WaitPeerClosed(absl::Duration d) {
  const absl::Time until = absl::Now() + d;
  char buf[4096];
  while (absl::Now() < until) {
    pollfd p{fd_, POLLIN, 0};
    const int ms = static_cast<int>(absl::ToInt64Milliseconds(until - absl::Now())) + 1;
    if (poll(&p, 1, ms) <= 0) continue;
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;  // EOF or reset: the client let go of the connection
  }
  return false;
}

Server::Server(std::map<std::string, Response> routes)
    : routes_(std::move(routes)), server_([this](Exchange& ex) {
        auto it = routes_.find(ex.path());
        const Response r = it != routes_.end() ? it->second : Response{404, "not found"};
        ex.Reply(r.status, r.body, r.extra_headers);
      }) {}

HandlerServer::HandlerServer(Handler handler) : handler_(std::move(handler)) {
  fd_ = ListenLoopback(64, &port_);
  if (fd_ >= 0) acceptor_ = std::thread([this] { Accept(); });
}

HandlerServer::~HandlerServer() {
  stop_.Notify();
  if (fd_ < 0) return;
  shutdown(fd_, SHUT_RDWR);
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    absl::MutexLock lock(&mu_);
    for (int c : conns_) shutdown(c, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  absl::MutexLock lock(&mu_);
  for (int c : conns_) close(c);
  close(fd_);
}

std::string HandlerServer::URL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HandlerServer::Requests() const {
  absl::MutexLock lock(&mu_);
  return requests_;
}

void HandlerServer::Accept() {
  while (!stop_.HasBeenNotified()) {
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (stop_.HasBeenNotified()) return;
      continue;
    }
    absl::MutexLock lock(&mu_);
    conns_.push_back(c);
    workers_.emplace_back([this, c] { Serve(c); });
  }
}

void HandlerServer::Serve(int c) {
  std::string data;
  char buf[4096];
  size_t end;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = read(c, buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  if (end != std::string::npos) {
    std::string head = data.substr(0, end + 2);
    {
      absl::MutexLock lock(&mu_);
      requests_.push_back(head + "\r\n");
    }
    Exchange ex(c, std::move(head), data.substr(end + 4), stop_);
    handler_(ex);
  }
  // Closed by the destructor's shutdown at the latest; the descriptor stays ours until then so
  // a shutdown never hits a reused number.
  shutdown(c, SHUT_WR);
}

}  // namespace hov::httpserver
