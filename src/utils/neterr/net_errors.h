#pragma once

// The error shapes of network calls, and the one shared answer to "did this
// fail because of the network?".

#include <span>
#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::utils {

HOV_SENTINEL_ERROR(ErrNetClosing, "use of closed network connection");

// Marker of the network error kinds (failed dial/read/write/accept, name
// resolution, address, resolver configuration, address parse, unknown network,
// invalid address). Error nodes of those kinds derive from it.
class NetworkErrorKind {
 public:
  virtual ~NetworkErrorKind() = default;
};

// A failed network operation: "op net addr: err" ("dial tcp 127.0.0.1:1:
// connect: connection refused").
class OpError final : public ErrorNode, public NetworkErrorKind, public NetErrorish {
 public:
  OpError(std::string op, std::string net, std::string addr, Error err)
      : Op(std::move(op)), Net(std::move(net)), Addr(std::move(addr)), Err(std::move(err)) {}
  std::string Message() const override;
  std::span<const Error> Causes() const override { return {&Err, 1}; }
  bool Timeout() const override;
  bool Temporary() const override;

  const std::string Op;
  const std::string Net;
  const std::string Addr;
  const Error Err;
};
Error NewOpError(std::string op, std::string net, std::string addr, Error err);

// The error of an HTTP client call: `Op "URL": err` (Op is "Get", "Post", ...).
class URLError final : public ErrorNode, public NetErrorish {
 public:
  URLError(std::string op, std::string url, Error err)
      : Op(std::move(op)), URL(std::move(url)), Err(std::move(err)) {}
  std::string Message() const override;
  std::span<const Error> Causes() const override { return {&Err, 1}; }
  bool Timeout() const override;
  bool Temporary() const override;

  const std::string Op;
  const std::string URL;
  const Error Err;
};
Error NewURLError(std::string op, std::string url, Error err);

// Errors that can turn themselves into a network error on request.
class NetErrorConverter {
 public:
  virtual ~NetErrorConverter() = default;
  // The network error this error stands for, or no error.
  virtual Error AsNetError() const = 0;
};

// Whether err or an error it wraps is EPIPE, ECONNRESET, ECONNREFUSED,
// ECONNABORTED, ENETDOWN, ENETUNREACH, EHOSTUNREACH or ETIMEDOUT.
bool IsNetworkErrno(const Error& err);

// Whether err came from the network: never for cancellation; looks through
// URL errors to their cause; then error numbers, network error kinds,
// transient (timeout or temporary) errors, and finally well-known texts.
bool IsNetworkError(const Error& err);

}  // namespace hov::utils
