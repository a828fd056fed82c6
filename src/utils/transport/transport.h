#pragma once

// HTTP transports (libcurl settings plus a shared connection pool) that by
// default ignore proxy settings of the environment.

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <vector>

namespace hov::transport {

// All false unless an option sets them.
struct TransportConfig {
  bool use_proxy = false;
  bool force_http1_1 = false;
  bool set_tcp_user_timeout = false;
};

using Option = std::function<void(TransportConfig&)>;

// TCP_USER_TIMEOUT of connections made with SetTcpUserTimeout.
inline constexpr unsigned kTcpUserTimeoutMs = 20000;

// The platform's default transport settings: connect (dial plus TLS handshake)
// within 40 s, TCP keep-alive every 30 s, idle pooled connections closed after
// 90 s, 1 s to wait for "100 Continue".
inline constexpr long kConnectTimeoutMs = 40000;
inline constexpr long kKeepAliveSeconds = 30;
inline constexpr long kIdleConnTimeoutSeconds = 90;
inline constexpr long kExpectContinueTimeoutMs = 1000;

class Transport {
 public:
  explicit Transport(TransportConfig config);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Applies the transport to an easy handle before a request: pooling through
  // the transport's shared connection cache, time-outs, proxy and HTTP
  // version, and the socket hook. Safe from several tasks at once. The handle
  // shares the transport's pool, so it must not outlive the transport.
  // Handles are made by the HTTP client (utils/http), the one place that drives libcurl.
  void Configure(CURL* easy) const;

  const TransportConfig& config() const { return config_; }
  // Whether HTTP/2 may be negotiated (through TLS ALPN).
  bool AllowsHTTP2() const { return !(config_.force_http1_1 || config_.use_proxy); }

 private:
  struct Shared;
  const TransportConfig config_;
  std::unique_ptr<Shared> shared_;
};

// A new transport: the options applied in order to a zeroed transportConfig.
// Without options it ignores proxy variables and allows HTTP/2.
std::shared_ptr<Transport> GetTransport(const std::vector<Option>& options = {});

}  // namespace hov::transport
