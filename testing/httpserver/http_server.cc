#include "testing/httpserver/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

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

Server::Server(std::map<std::string, Response> routes) : routes_(std::move(routes)) {
  fd_ = ListenLoopback(16, &port_);
  if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
}

Server::~Server() {
  stop_ = true;
  if (fd_ < 0) return;
  shutdown(fd_, SHUT_RDWR);
  thread_.join();
  close(fd_);
}

std::string Server::URL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> Server::Requests() const {
  absl::MutexLock lock(&mu_);
  return requests_;
}

void Server::Serve() {
  while (!stop_) {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) continue;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    {
      absl::MutexLock lock(&mu_);
      requests_.push_back(head);
    }
    size_t sp1 = head.find(' ');
    size_t sp2 = head.find(' ', sp1 + 1);
    std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    auto it = routes_.find(path);
    Response r = it != routes_.end() ? it->second : Response{404, "not found"};
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                      std::to_string(r.body.size()) + "\r\nConnection: close\r\n" +
                      r.extra_headers + "\r\n" + r.body;
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = send(c, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(c);
  }
}

}  // namespace hov::httpserver
