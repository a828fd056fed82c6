#include "utils/transport/transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>

#include "absl/synchronization/mutex.h"

namespace hov::transport {

// The connection pool: a libcurl share handle with a lock per data kind.
struct Transport::Shared {
  CURLSH* share = nullptr;
  std::array<absl::Mutex, CURL_LOCK_DATA_LAST> locks;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* userp) {
    static_cast<Shared*>(userp)->locks[data].Lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* userp) {
    static_cast<Shared*>(userp)->locks[data].Unlock();
  }
};

namespace {

// Runs on each new socket before it connects; a failure fails the attempt.
int SetUserTimeout(void*, curl_socket_t fd, curlsocktype purpose) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  unsigned timeout = kTcpUserTimeoutMs;
  if (setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout) != 0) {
    return CURL_SOCKOPT_ERROR;
  }
  return CURL_SOCKOPT_OK;
}

}  // namespace

Transport::Transport(TransportConfig config)
    : config_(config), shared_(std::make_unique<Shared>()) {
  shared_->share = curl_share_init();
  curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::Lock);
  curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::Unlock);
  curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

Transport::~Transport() { curl_share_cleanup(shared_->share); }

void Transport::Configure(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleConnTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_EXPECT_100_TIMEOUT_MS, kExpectContinueTimeoutMs);
  if (!config_.use_proxy) {
    // An empty proxy disables proxies, environment variables included.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  }
  // HTTP/2 only where TLS negotiates it, as the platform's default transport
  // does; HTTP/1.1 everywhere when it is forced or a proxy is in use.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   AllowsHTTP2() ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  if (config_.set_tcp_user_timeout) {
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &SetUserTimeout);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, nullptr);
  }
}

std::shared_ptr<Transport> GetTransport(const std::vector<Option>& options) {
  TransportConfig config;
  for (const Option& opt : options) opt(config);
  return std::make_shared<Transport>(config);
}

}  // namespace hov::transport
