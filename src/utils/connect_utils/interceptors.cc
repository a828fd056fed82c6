#include "utils/connect_utils/interceptors.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "base/debugging/stack_text.h"
#include "base/errors/connect_error.h"
#include "base/errors/panic.h"
#include "base/log/log.h"
#include "utils/errorreport/errorreport.h"

namespace hov::connect_utils {

namespace {

constexpr std::string_view kErrorIDMarker = "(error ID: ";

// The panic carrying an error: what the framework's recovery sees after our hook ran.
class ErrorPanic : public Panic {
 public:
  explicit ErrorPanic(Error err) : Panic(err.Message(), 1), err_(std::move(err)) {}
  const Error& error() const { return err_; }

 private:
  Error err_;
};

// Builds the error a panic is raised again with, carrying the panicking stack.
Error PanicError(const std::string& value, const std::string& stack, const Error* as_error) {
  if (as_error != nullptr && *as_error) {
    return errors::Wrapf(*as_error, "stacktrace:\n%s", errors::Safe(stack));
  }
  return errors::Newf("panic: %v\nstacktrace:\n%s", errors::Safe(value), errors::Safe(stack));
}

[[noreturn]] void Reraise(std::exception_ptr p) {
  try {
    std::rethrow_exception(p);
  } catch (const ErrorPanic& e) {
    std::string stack = e.StackText();
    throw ErrorPanic(PanicError(e.value(), stack, &e.error()));
  } catch (const Panic& e) {
    throw ErrorPanic(PanicError(e.value(), e.StackText(), nullptr));
  } catch (const std::exception& e) {
    throw ErrorPanic(PanicError(e.what(), debugging::CurrentStackText(), nullptr));
  } catch (...) {
    throw ErrorPanic(PanicError("unknown exception", debugging::CurrentStackText(), nullptr));
  }
}

// Runs fn; when it ends by a panic, raises the panic again with an error carrying the stack.
// A call that ends normally is not affected.
template <class F>
auto AddStackTraceToPanics(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (...) {
    Reraise(std::current_exception());
  }
}

}  // namespace

ErrorInterceptorOption WithSanitizeUserMessages(bool sanitize) {
  return [sanitize](ErrorInterceptorOptions& o) { o.sanitize_user_messages = sanitize; };
}

std::string ComputeApiKeyFromMetadata(const google::protobuf::Message* msg) {
  if (msg == nullptr) return "";
  const google::protobuf::Descriptor* d = msg->GetDescriptor();
  const google::protobuf::FieldDescriptor* f = d->FindFieldByName("metadata");
  if (f == nullptr || f->is_repeated() ||
      f->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
    return "";
  }
  const google::protobuf::Reflection* r = msg->GetReflection();
  if (!r->HasField(*msg, f)) return "";
  const google::protobuf::Message& md = r->GetMessage(*msg, f);
  const google::protobuf::FieldDescriptor* key = md.GetDescriptor()->FindFieldByName("api_key");
  if (key == nullptr || key->is_repeated() ||
      key->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_STRING) {
    return "";
  }
  return md.GetReflection()->GetString(md, key);
}

std::shared_ptr<ErrorInterceptor> NewErrorInterceptor(
    const std::vector<ErrorInterceptorOption>& opts) {
  ErrorInterceptorOptions o;
  o.compute_user_id = &ComputeApiKeyFromMetadata;
  for (const ErrorInterceptorOption& opt : opts) opt(o);
  return std::make_shared<ErrorInterceptor>(std::move(o));
}

Error ErrorInterceptor::ConvertError(const Context& ctx, const std::string& procedure,
                                     const Error& err) const {
  if (!err) return err;
  const Code code = errorreport::GetErrorCode(err);
  Error to_report = err;
  if (!procedure.empty() && err.Message().find(procedure) == std::string::npos) {
    to_report = errors::Wrapf(err, "RPC error in %s", errors::Safe(procedure));
  }
  std::optional<errorreport::EventID> id =
      errorreport::ReportErrorWithoutStackDepthContext(ctx, to_report);

  const auto& allow = options_.rpc_error_sanitization_whitelist;
  const bool sanitize = options_.sanitize_user_messages && !errorreport::ErrIsDevAccount(err) &&
                        std::find(allow.begin(), allow.end(), procedure) == allow.end();
  if (sanitize) {
    std::string msg = errorreport::GetUserMessage(err);
    if (msg.empty()) msg = "an internal error occurred";
    if (id && msg.find(kErrorIDMarker) == std::string::npos) {
      msg += Sprintf(" (error ID: %s)", *id);
    }
    Error cause = errors::Newf("%s", errors::Safe(msg));
    return MakeError<ConnectError>(code, std::move(msg), std::move(cause));
  }

  Error cause = errorreport::WrapWithSha(err, "");
  if (id && cause.Message().find(kErrorIDMarker) == std::string::npos) {
    cause = Errorf("%w (error ID: %s)", cause, *id);
  }
  auto* out = new ConnectError(code, cause.Message(), cause);
  if (const ConnectError* inner = As<ConnectError>(err)) {
    for (const google::protobuf::Any& d : inner->details()) out->AddDetail(d);
  }
  return Error::Adopt(out);
}

UnaryFunc ErrorInterceptor::WrapUnary(UnaryFunc next) const {
  return [this, self = weak_from_this().lock(),
          next = std::move(next)](const Context& ctx, const AnyRequest& req) {
    if (req.spec().is_client) return next(ctx, req);
    UnaryResult res = AddStackTraceToPanics([&] { return next(ctx, req); });
    res.err = ConvertError(ctx, req.spec().procedure, res.err);
    return res;
  };
}

StreamingClientFunc ErrorInterceptor::WrapStreamingClient(StreamingClientFunc next) const {
  return next;
}

StreamingHandlerFunc ErrorInterceptor::WrapStreamingHandler(StreamingHandlerFunc next) const {
  return [this, self = weak_from_this().lock(),
          next = std::move(next)](const Context& ctx, StreamingHandlerConn& conn) {
    Error err = AddStackTraceToPanics([&] { return next(ctx, conn); });
    return ConvertError(ctx, conn.spec().procedure, err);
  };
}

std::shared_ptr<LogErrorsServerInterceptor> NewLogErrorsServerInterceptor() {
  auto i = std::make_shared<LogErrorsServerInterceptor>();
  i->ExtraLoggingFn = [] { return false; };
  return i;
}

void LogErrorsServerInterceptor::LogIfNotConnectError(const std::string& procedure,
                                                      const Error& err) const {
  if (!err) return;
  const Code code = errorreport::GetErrorCode(err);
  if (code == Code::kCanceled) return;
  if (!ExtraLoggingFn() && code != Code::kUnknown) return;
  std::optional<std::string_view> connect_name = codes::ConnectName(static_cast<int32_t>(code));
  const std::string name = connect_name ? std::string(*connect_name) : codes::CodeText(code);
  if (log::V(2) || (VerboseFn && VerboseFn())) {
    log::Errorf("%s (%s): %+v", procedure, name, err);
  } else {
    log::Errorf("%s (%s): %v", procedure, name, err);
  }
}

UnaryFunc LogErrorsServerInterceptor::WrapUnary(UnaryFunc next) const {
  return [this, self = weak_from_this().lock(),
          next = std::move(next)](const Context& ctx, const AnyRequest& req) {
    UnaryResult res = next(ctx, req);
    LogIfNotConnectError(req.spec().procedure, res.err);
    return res;
  };
}

StreamingClientFunc LogErrorsServerInterceptor::WrapStreamingClient(
    StreamingClientFunc next) const {
  return next;
}

StreamingHandlerFunc LogErrorsServerInterceptor::WrapStreamingHandler(
    StreamingHandlerFunc next) const {
  return [this, self = weak_from_this().lock(),
          next = std::move(next)](const Context& ctx, StreamingHandlerConn& conn) {
    Error err = next(ctx, conn);
    LogIfNotConnectError(conn.spec().procedure, err);
    return err;
  };
}

std::shared_ptr<ValidateInterceptor> NewValidateInterceptor() {
  return std::make_shared<ValidateInterceptor>();
}

UnaryFunc ValidateInterceptor::WrapUnary(UnaryFunc next) const {
  return [next = std::move(next)](const Context& ctx, const AnyRequest& req) {
    return next(ctx, req);
  };
}

StreamingClientFunc ValidateInterceptor::WrapStreamingClient(StreamingClientFunc next) const {
  return [next = std::move(next)](const Context& ctx, const Spec& spec) {
    return NewValidateStreamingClientConn(next(ctx, spec));
  };
}

StreamingHandlerFunc ValidateInterceptor::WrapStreamingHandler(StreamingHandlerFunc next) const {
  return [next = std::move(next)](const Context& ctx, StreamingHandlerConn& conn) {
    ValidateStreamingHandlerConn wrapped(conn);
    return next(ctx, wrapped);
  };
}

Error ValidateStreamingClientConn::Receive(google::protobuf::Message* msg) {
  if (Error err = conn_->Receive(msg)) return err;
  return nullptr;
}

Error ValidateStreamingHandlerConn::Receive(google::protobuf::Message* msg) {
  if (Error err = conn_.Receive(msg)) return err;
  return nullptr;
}

std::shared_ptr<StreamingClientConn> NewValidateStreamingClientConn(
    std::shared_ptr<StreamingClientConn> conn) {
  if (conn == nullptr) return conn;
  return std::make_shared<ValidateStreamingClientConn>(std::move(conn));
}

std::unique_ptr<StreamingHandlerConn> NewValidateStreamingHandlerConn(StreamingHandlerConn& conn) {
  return std::make_unique<ValidateStreamingHandlerConn>(conn);
}

}  // namespace hov::connect_utils
