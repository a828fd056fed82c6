// Interceptors for the RPC services: errors become RPC errors with the chain's code, reported
// once with the event id appended to the message; handler errors without a code of their own are
// logged; the validation wrappers pass every call through.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors/errors.h"
#include "utils/connect_utils/rpc.h"

namespace hov::connect_utils {

using ComputeUserIdFunc = std::function<std::string(const google::protobuf::Message*)>;

struct ErrorInterceptorOptions {
  ComputeUserIdFunc compute_user_id;
  bool hide_details = true;
  bool sanitize_user_messages = true;
  std::vector<std::string> rpc_error_sanitization_whitelist;
};
using ErrorInterceptorOption = std::function<void(ErrorInterceptorOptions&)>;

ErrorInterceptorOption WithSanitizeUserMessages(bool sanitize);

// The api_key of the request's common Metadata (a singular message field "metadata" with a text
// field "api_key"), or "".
std::string ComputeApiKeyFromMetadata(const google::protobuf::Message* msg);

// The functions an interceptor wraps keep it alive when it is owned by a shared_ptr (the New*
// factories), so a chain may outlive the caller's handle on the interceptor.
class ErrorInterceptor : public Interceptor,
                         public std::enable_shared_from_this<ErrorInterceptor> {
 public:
  explicit ErrorInterceptor(ErrorInterceptorOptions o) : options_(std::move(o)) {}

  UnaryFunc WrapUnary(UnaryFunc next) const override;
  StreamingClientFunc WrapStreamingClient(StreamingClientFunc next) const override;
  StreamingHandlerFunc WrapStreamingHandler(StreamingHandlerFunc next) const override;

  // Reports a handler's error and turns it into the RPC error the caller receives.
  Error ConvertError(const Context& ctx, const std::string& procedure, const Error& err) const;

  const ErrorInterceptorOptions& options() const { return options_; }

 private:
  ErrorInterceptorOptions options_;
};

std::shared_ptr<ErrorInterceptor> NewErrorInterceptor(
    const std::vector<ErrorInterceptorOption>& opts = {});

class LogErrorsServerInterceptor : public Interceptor,
                                   public std::enable_shared_from_this<LogErrorsServerInterceptor> {
 public:
  std::function<bool()> VerboseFn;       // may be empty
  std::function<bool()> ExtraLoggingFn;  // must be set

  UnaryFunc WrapUnary(UnaryFunc next) const override;
  StreamingClientFunc WrapStreamingClient(StreamingClientFunc next) const override;
  StreamingHandlerFunc WrapStreamingHandler(StreamingHandlerFunc next) const override;

  // Logs "<procedure> (<code>): <error>" for errors that carry no RPC code of their own (or of
  // any code but canceled when ExtraLoggingFn says so).
  void LogIfNotConnectError(const std::string& procedure, const Error& err) const;
};

std::shared_ptr<LogErrorsServerInterceptor> NewLogErrorsServerInterceptor();

class ValidateInterceptor : public Interceptor {
 public:
  UnaryFunc WrapUnary(UnaryFunc next) const override;
  StreamingClientFunc WrapStreamingClient(StreamingClientFunc next) const override;
  StreamingHandlerFunc WrapStreamingHandler(StreamingHandlerFunc next) const override;
};

std::shared_ptr<ValidateInterceptor> NewValidateInterceptor();

// Stream wrappers that forward every operation to the embedded connection.
class ValidateStreamingClientConn : public StreamingClientConn {
 public:
  explicit ValidateStreamingClientConn(std::shared_ptr<StreamingClientConn> c)
      : conn_(std::move(c)) {}
  const Spec& spec() const override { return conn_->spec(); }
  const Peer& peer() const override { return conn_->peer(); }
  Headers& RequestHeader() override { return conn_->RequestHeader(); }
  Error Send(const google::protobuf::Message* msg) override { return conn_->Send(msg); }
  Error CloseRequest() override { return conn_->CloseRequest(); }
  Error Receive(google::protobuf::Message* msg) override;
  const Headers& ResponseHeader() const override { return conn_->ResponseHeader(); }
  const Headers& ResponseTrailer() const override { return conn_->ResponseTrailer(); }
  Error CloseResponse() override { return conn_->CloseResponse(); }

 private:
  std::shared_ptr<StreamingClientConn> conn_;
};

class ValidateStreamingHandlerConn : public StreamingHandlerConn {
 public:
  explicit ValidateStreamingHandlerConn(StreamingHandlerConn& c) : conn_(c) {}
  const Spec& spec() const override { return conn_.spec(); }
  const Peer& peer() const override { return conn_.peer(); }
  Error Receive(google::protobuf::Message* msg) override;
  const Headers& RequestHeader() const override { return conn_.RequestHeader(); }
  Error Send(const google::protobuf::Message* msg) override { return conn_.Send(msg); }
  Headers& ResponseHeader() override { return conn_.ResponseHeader(); }
  Headers& ResponseTrailer() override { return conn_.ResponseTrailer(); }

 private:
  StreamingHandlerConn& conn_;
};

std::shared_ptr<StreamingClientConn> NewValidateStreamingClientConn(
    std::shared_ptr<StreamingClientConn> conn);
std::unique_ptr<StreamingHandlerConn> NewValidateStreamingHandlerConn(StreamingHandlerConn& conn);

}  // namespace hov::connect_utils
