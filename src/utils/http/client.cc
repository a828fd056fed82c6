#include "utils/http/client.h"

#include <utility>
#include <vector>

#include "base/strings/strings.h"
#include "utils/http/transfer.h"
#include "utils/neterr/net_errors.h"
#include "utils/transport/transport.h"

namespace hov::utils::http {
namespace {

// "Get", "Post", ...: the operation word of an error text.
std::string OpName(const std::string& method) {
  std::string op = method;
  for (size_t i = 1; i < op.size(); ++i) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return op;
}

bool IsRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Fields that carry credentials, sent to the first request's host and its subdomains only.
bool IsCredentialField(const std::string& name) {
  for (const char* f : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) {
    if (strings::EqualFoldASCII(name, f)) return true;
  }
  return false;
}

// Fields that describe a body, dropped when a redirect sends none.
bool IsBodyField(const std::string& name) {
  return strings::EqualFoldASCII(name, "Content-Type") ||
         strings::EqualFoldASCII(name, "Content-Length");
}

// Checks what goes on the wire before anything does: the method and every header field.
Error CheckRequest(const Request& req) {
  if (!ValidHeaderFieldName(req.method)) return Errorf("net/http: invalid method %q", req.method);
  for (const Header::Field& f : req.header.fields()) {
    if (!ValidHeaderFieldName(f.first)) {
      return Errorf("net/http: invalid header field name %q", f.first);
    }
    if (!ValidHeaderFieldValue(f.second)) {
      return Errorf("net/http: invalid header field value for %q", f.first);
    }
  }
  return Error();
}

}  // namespace

Error DefaultRedirectPolicy(const Request&, std::span<const Request> via) {
  if (via.size() >= static_cast<size_t>(kMaxRedirects)) {
    return Errorf("stopped after %d redirects", kMaxRedirects);
  }
  return Error();
}

Body::Body(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Body::~Body() { (void)Close(); }

Result<size_t> Body::Read(std::span<char> p) {
  if (transfer_ == nullptr) return Error(ErrEOF);
  return transfer_->Read(p);
}

Error Body::Close() { return transfer_ != nullptr ? transfer_->Close() : Error(); }

void Body::LimitTo(int64_t max_bytes) {
  if (transfer_ != nullptr) transfer_->LimitTo(max_bytes);
}

Response::Response() : body_(std::make_unique<http::Body>(nullptr)) {}
Response::~Response() = default;
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;

Result<std::string> Response::ReadAll(int64_t max_bytes) {
  body_->LimitTo(max_bytes);
  return io::ReadAll(*body_);
}

Client::Client(ClientOptions options) : options_(std::move(options)) {
  if (options_.transport == nullptr) options_.transport = transport::GetTransport();
  if (!options_.check_redirect) options_.check_redirect = &DefaultRedirectPolicy;
}

Client::~Client() = default;

Result<Response> Client::Do(const Context& ctx, const Request& req) const {
  const std::string op = OpName(req.method);
  Result<URLParts> first = ParseURL(req.url);
  if (!first.ok()) return NewURLError("parse", RedactURL(req.url), first.error());
  if (Error err = CheckRequest(req)) return NewURLError(op, RedactURL(req.url), err);

  auto scope = std::make_shared<RequestScope>();
  scope->caller = ctx;
  scope->ctx = ctx;
  const absl::Duration timeout = req.timeout > absl::ZeroDuration() ? req.timeout
                                                                    : options_.timeout;
  if (timeout > absl::ZeroDuration()) std::tie(scope->ctx, scope->cancel) = WithTimeout(ctx, timeout);
  if (Error err = ctx.Err()) return NewURLError(op, RedactURL(req.url), err);

  Request current = req;
  std::vector<Request> via;
  for (;;) {
    Result<URLParts> parts = ParseURL(current.url);
    if (!parts.ok()) return NewURLError(op, RedactURL(current.url), parts.error());
    if (parts->scheme != "http" && parts->scheme != "https") {
      return NewURLError(op, RedactURL(current.url),
                         Errorf("unsupported protocol scheme %q", parts->scheme));
    }
    if (parts->host.empty()) {
      return NewURLError(op, RedactURL(current.url), New("http: no Host in request URL"));
    }
    TransferSpec spec{.request = &current,
                      .op = op,
                      .scope = scope,
                      .transport = options_.transport,
                      .max_body_bytes = req.max_body_bytes.value_or(options_.max_body_bytes),
                      .ca_file = options_.ca_file,
                      .builtin_roots = options_.builtin_roots};
    Result<std::unique_ptr<Transfer>> started = Transfer::Start(spec);
    if (!started.ok()) return NewURLError(op, RedactURL(current.url), started.error());
    std::unique_ptr<Transfer> transfer = *std::move(started);
    if (Error err = transfer->AwaitHeaders()) {
      return NewURLError(op, RedactURL(current.url), err);
    }

    Response resp;
    resp.status_code = transfer->status_code();
    resp.proto = transfer->proto();
    resp.header = transfer->TakeHeader();
    resp.url = current.url;
    resp.content_length = transfer->content_length();
    resp.body_ = std::make_unique<http::Body>(std::move(transfer));

    const std::string location = resp.header.Get("Location");
    if (!IsRedirect(resp.status_code) || location.empty()) return resp;
    // 301-303 turn into a GET without a body (HEAD stays HEAD); 307 and 308 repeat the request
    // as it was, which a streamed body cannot be.
    Request next;
    next.method = current.method;
    if (resp.status_code == 307 || resp.status_code == 308) {
      if (current.body_reader != nullptr) return resp;
      next.body = current.body;
      next.content_length = current.content_length;
    } else if (current.method != "GET" && current.method != "HEAD") {
      next.method = "GET";
    }
    Result<std::string> target = ResolveReference(current.url, location);
    if (!target.ok()) {
      (void)resp.Close();
      return NewURLError(op, RedactURL(current.url),
                         Errorf("failed to parse Location header %q: %w", RedactURL(location),
                                target.error()));
    }
    next.url = *std::move(target);
    Result<URLParts> next_parts = ParseURL(next.url);
    const bool same_host = next_parts.ok() && IsDomainOrSubdomain(next_parts->host, first->host);
    for (const Header::Field& f : req.header.fields()) {
      if (!same_host && IsCredentialField(f.first)) continue;
      if (next.body.empty() && IsBodyField(f.first)) continue;
      next.header.Add(f.first, f.second);
    }
    next.timeout = current.timeout;
    next.max_body_bytes = current.max_body_bytes;

    via.push_back(std::move(current));
    if (Error err = options_.check_redirect(next, via)) {
      if (Is(err, ErrUseLastResponse)) return resp;
      (void)resp.Close();
      return NewURLError(op, RedactURL(next.url), err);
    }
    (void)resp.Close();  // the connection goes back to the pool when the redirect's body was complete
    current = std::move(next);
  }
}

const Client& DefaultClient() {
  static const Client* client = new Client();
  return *client;
}

}  // namespace hov::utils::http
