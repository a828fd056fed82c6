#include "utils/transport/transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "gtest/gtest.h"
#include "testing/httpserver/http_server.h"
#include "testing/httpserver/test_cert.h"

namespace hov::transport {
namespace {

size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A raw handle with the transport's settings: these tests look at the settings themselves,
// below the HTTP client.
CURL* NewHandle(const Transport& t) {
  CURL* easy = curl_easy_init();
  t.Configure(easy);
  return easy;
}

// Performs a GET with the transport; returns the curl code and the body.
CURLcode Get(const Transport& t, const std::string& url, std::string* body,
             bool insecure = false) {
  CURL* easy = NewHandle(t);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, body);
  if (insecure) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  CURLcode rc = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  return rc;
}

TEST(GetTransportTest, DefaultIgnoresProxyVariablesAndOptionsApplyInOrder) {
  httpserver::Server server({{"/x", {200, "direct"}}});
  const std::string dead = "http://127.0.0.1:" + std::to_string(httpserver::UnusedLoopbackPort());
  for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    setenv(var, dead.c_str(), 1);
  }
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");

  std::shared_ptr<Transport> t = GetTransport();
  EXPECT_TRUE(t->AllowsHTTP2());
  std::string body;
  ASSERT_EQ(Get(*t, server.URL("/x"), &body), CURLE_OK);
  EXPECT_EQ(body, "direct");

  // With UseProxy the environment's proxy is used: point it at the local
  // server, which then sees the absolute-form request of a proxy.
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
  std::shared_ptr<Transport> proxied = GetTransport({
      [](TransportConfig& c) { c.use_proxy = true; },
      [](TransportConfig& c) { c.force_http1_1 = true; },
  });
  EXPECT_TRUE(proxied->config().use_proxy);
  EXPECT_FALSE(proxied->AllowsHTTP2());
  body.clear();
  EXPECT_EQ(Get(*proxied, "http://example.invalid/x", &body), CURLE_OK);
  EXPECT_EQ(server.Requests().back().rfind("GET http://example.invalid/x HTTP/1.1\r\n", 0), 0u)
      << server.Requests().back();

  // A later option overrides an earlier one.
  std::shared_ptr<Transport> overridden = GetTransport({
      [](TransportConfig& c) { c.force_http1_1 = true; },
      [](TransportConfig& c) { c.force_http1_1 = false; },
  });
  EXPECT_TRUE(overridden->AllowsHTTP2());
  for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(var);
  }
}

int UserTimeoutOfConnection(const Transport& t, int port) {
  CURL* easy = NewHandle(t);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
  curl_socket_t fd = CURL_SOCKET_BAD;
  curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &fd);
  unsigned value = 12345;
  socklen_t len = sizeof value;
  EXPECT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &value, &len), 0);
  curl_easy_cleanup(easy);
  return static_cast<int>(value);
}

TEST(GetTransportTest, TcpUserTimeoutOnNewSockets) {
  httpserver::Server server({});
  EXPECT_EQ(UserTimeoutOfConnection(*GetTransport(), server.port()), 0);
  auto t = GetTransport({[](TransportConfig& c) { c.set_tcp_user_timeout = true; }});
  EXPECT_EQ(UserTimeoutOfConnection(*t, server.port()), 20000);
}

// A TLS server that records the protocols a client offers through ALPN,
// answers in HTTP/1.1 and closes.
class AlpnServer {
 public:
  AlpnServer() {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, identity_.cert());
    SSL_CTX_use_PrivateKey(ctx_, identity_.key());
    SSL_CTX_set_alpn_select_cb(ctx_, &AlpnServer::Select, this);

    fd_ = httpserver::ListenLoopback(4, &port_);
    thread_ = std::thread([this] { ServeOne(); });
  }
  ~AlpnServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
    SSL_CTX_free(ctx_);
  }
  std::string URL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::vector<std::string> Offered() {
    absl::MutexLock lock(&mu_);
    return offered_;
  }

 private:
  static int Select(SSL*, const unsigned char** out, unsigned char* outlen,
                    const unsigned char* in, unsigned int inlen, void* arg) {
    auto* self = static_cast<AlpnServer*>(arg);
    absl::MutexLock lock(&self->mu_);
    int pick = SSL_TLSEXT_ERR_NOACK;
    for (unsigned i = 0; i < inlen;) {
      unsigned n = in[i];
      std::string proto(reinterpret_cast<const char*>(in + i + 1), n);
      self->offered_.push_back(proto);
      if (proto == "http/1.1") {
        *out = in + i + 1;
        *outlen = static_cast<unsigned char>(n);
        pick = SSL_TLSEXT_ERR_OK;
      }
      i += 1 + n;
    }
    return pick;
  }

  void ServeOne() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, c);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buf[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, n);
      }
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    close(c);
  }

  httpserver::TestCert identity_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  absl::Mutex mu_;
  std::vector<std::string> offered_;
};

TEST(GetTransportTest, OffersHTTP2OverTLSUnlessForcedToHTTP1) {
  {
    AlpnServer server;
    std::string body;
    ASSERT_EQ(Get(*GetTransport(), server.URL(), &body, /*insecure=*/true), CURLE_OK);
    EXPECT_EQ(body, "ok");
    std::vector<std::string> offered = server.Offered();
    EXPECT_NE(std::find(offered.begin(), offered.end(), "h2"), offered.end());
  }
  {
    AlpnServer server;
    std::string body;
    auto t = GetTransport({[](TransportConfig& c) { c.force_http1_1 = true; }});
    ASSERT_EQ(Get(*t, server.URL(), &body, /*insecure=*/true), CURLE_OK);
    EXPECT_EQ(server.Offered(), std::vector<std::string>{"http/1.1"});
  }
}

}  // namespace
}  // namespace hov::transport
