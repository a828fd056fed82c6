// The program's one HTTP client. Every request made over HTTP(S) goes through it: model calls,
// MCP sessions, OAuth flows, uploads and downloads.
//
//   http::Client client;
//   HOV_ASSIGN_OR_RETURN(http::Response resp, client.Do(ctx, {.url = url}));
//   char piece[4096];
//   for (;;) {
//     Result<size_t> n = resp.Body().Read(piece);   // as bytes arrive, never the whole body
//     if (!n.ok()) { if (n.error() == ErrEOF) break; return n.error(); }
//     ...
//   }
//
// What it does for every caller:
//  - http and https only, HTTP/1.1 and (over TLS, through ALPN, when the transport allows it)
//    HTTP/2; proxy, connect time-out, keep-alive and the connection pool come from the transport.
//  - Redirects are followed here, not by libcurl, so each target passes the redirect policy and
//    credentials (Authorization, cookies) never travel to another host.
//  - The request's Context cancels it at any point, in the middle of the body too.
//  - Errors read as `Get "https://host/path": <cause>`; the URL in an error never carries user
//    information or a query. Headers are never logged.
//  - Bodies are streamed: the transfer runs only while the caller reads, a bounded buffer sits
//    between the two, and a size cap ends a body that grows too large.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/io/io.h"
#include "utils/http/header.h"
#include "utils/http/url.h"

namespace hov::transport {
class Transport;
}

namespace hov::utils::http {

// Returned by a redirect policy: stop and hand the redirect response itself to the caller.
HOV_SENTINEL_ERROR(ErrUseLastResponse, "net/http: use last response");
// Reading a body that was closed.
HOV_SENTINEL_ERROR(ErrBodyReadAfterClose, "http: invalid Read on closed Body");
// Is() matches every "response body exceeds the limit" error.
HOV_SENTINEL_ERROR(ErrBodyTooLarge, "response body too large");

// The most body bytes a response may carry unless the client or the request says otherwise.
inline constexpr int64_t kDefaultMaxBodyBytes = int64_t{1} << 30;
// Redirects followed by the default policy.
inline constexpr int kMaxRedirects = 10;

struct Request {
  std::string method = "GET";
  std::string url;
  Header header;
  // The request body. A body_reader, when set, is streamed instead of body (chunked unless
  // content_length says how long it is); it cannot be sent twice, so a 307 or 308 redirect of
  // such a request is handed back to the caller instead of followed.
  std::string body;
  std::shared_ptr<io::Reader> body_reader;
  int64_t content_length = -1;
  // Bounds the whole exchange, redirects and reading the body included; zero: the client's.
  absl::Duration timeout = absl::ZeroDuration();
  // Overrides the client's body size cap; -1: no cap.
  std::optional<int64_t> max_body_bytes;
};

// Decides about a redirect before it is followed: next is the request about to be sent, via the
// requests sent so far, oldest first. An error stops there: ErrUseLastResponse returns the
// redirect response, any other error fails the call with `Get "<next URL>": <error>`.
using RedirectPolicy = std::function<Error(const Request& next, std::span<const Request> via)>;
// At most kMaxRedirects redirects ("stopped after 10 redirects").
Error DefaultRedirectPolicy(const Request& next, std::span<const Request> via);

class Transfer;

// The body of a response. Read from one task at a time; Close may come from any task and ends a
// Read that waits.
class Body final : public io::ReadCloser {
 public:
  explicit Body(std::unique_ptr<Transfer> transfer);
  ~Body() override;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // Up to p.size() bytes as soon as any arrived; ErrEOF at the end of the body. Cancelling the
  // request's context ends a Read at once with the context's error.
  Result<size_t> Read(std::span<char> p) override;
  // Ends the transfer and releases the connection (kept for reuse when the body was read to
  // the end). Later Reads fail with ErrBodyReadAfterClose.
  Error Close() override;
  // Lowers the size cap of what is still to come.
  void LimitTo(int64_t max_bytes);

 private:
  std::unique_ptr<Transfer> transfer_;
};

class Response {
 public:
  Response();
  ~Response();
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;

  int status_code = 0;
  std::string proto;  // "HTTP/1.1", "HTTP/2"
  Header header;
  std::string url;  // the URL that answered, after redirects
  // From Content-Length; -1 when unknown (or dropped because the body was decompressed).
  int64_t content_length = -1;

  io::ReadCloser& Body() { return *body_; }
  // The rest of the body, failing (and ending the transfer) when it would exceed max_bytes; a
  // negative max_bytes leaves only the request's cap.
  Result<std::string> ReadAll(int64_t max_bytes);
  Error Close() { return body_->Close(); }

 private:
  friend class Client;
  std::unique_ptr<http::Body> body_;
};

struct ClientOptions {
  // Connection settings and pool; null: a transport of the default settings.
  std::shared_ptr<transport::Transport> transport;
  // Null: DefaultRedirectPolicy.
  RedirectPolicy check_redirect;
  // Bounds each whole exchange (see Request::timeout); zero: no limit of the client's own.
  absl::Duration timeout = absl::ZeroDuration();
  // Body size cap for every response; -1: none.
  int64_t max_body_bytes = kDefaultMaxBodyBytes;
  // A PEM file of certificate authorities to trust instead of the system's.
  std::string ca_file;
  // Trust only the root certificates built into the program (ignored when ca_file is set).
  bool builtin_roots = false;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();

  // Sends req and returns once the final response's headers arrived; any status is a response.
  // Failures are errors of the shape `<Method> "<redacted URL>": <cause>` (URLError), except a
  // URL that does not parse: `parse "<redacted URL>": invalid URL: <reason>`.
  Result<Response> Do(const Context& ctx, const Request& req) const;

 private:
  ClientOptions options_;
};

// A process-wide client with the default options.
const Client& DefaultClient();

}  // namespace hov::utils::http
