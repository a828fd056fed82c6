// The vocabulary shared by every generated RPC interface of the language server: how a
// streaming operation sends or receives messages, the headers of a call, and the entry of a
// method table through which the RPC server dispatches a procedure to an operation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "base/context/context.h"
#include "base/errors/errors.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace hov::language_server {

// Where a server-streaming operation writes its responses, one message at a time. Send blocks
// while the transport applies back-pressure and fails once the client has gone away; the
// operation then returns that error.
template <class T>
class StreamSender {
 public:
  virtual ~StreamSender() = default;
  virtual Error Send(const T& message) = 0;
};

// Where a client-streaming operation reads its requests. Receive fills *message and yields true
// for each message, false once the client has finished sending, or the transport's error.
template <class T>
class StreamReceiver {
 public:
  virtual ~StreamReceiver() = default;
  virtual Result<bool> Receive(T* message) = 0;
};

// Header lines of a call: names in lower case, values in arrival order, repeats kept.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The headers of one call. The transport builds one per request and puts it in the call's
// context under kCallHeadersKey; operations read the request headers and may add response
// headers and trailers, possibly from several tasks of a streaming call.
class CallHeaders {
 public:
  explicit CallHeaders(Headers request) : request_(std::move(request)) {}

  const Headers& request() const { return request_; }
  // The first value of a request header, or empty. name must be lower case.
  std::string_view RequestValue(std::string_view name) const;

  void AddResponseHeader(std::string name, std::string value);
  void AddTrailer(std::string name, std::string value);
  Headers ResponseHeaders() const;
  Headers Trailers() const;

 private:
  const Headers request_;
  mutable absl::Mutex mu_;
  Headers response_ ABSL_GUARDED_BY(mu_);
  Headers trailers_ ABSL_GUARDED_BY(mu_);
};

inline constexpr ContextKey<std::shared_ptr<CallHeaders>> kCallHeadersKey(
    "language_server.callHeaders");

// The headers of the call ctx belongs to; null for in-process calls, which carry none.
CallHeaders* CallHeadersOf(const Context& ctx);

enum class MethodKind { kUnary, kServerStreaming, kClientStreaming, kBidiStreaming };

// "unary", "server_streaming", "client_streaming", "bidi_streaming".
std::string_view MethodKindName(MethodKind kind);

// One method of a service as the RPC server sees it. Exactly the invoker that matches kind is
// set; it checks the message types and calls the operation of Service.
template <class Service>
struct MethodInfo {
  using Message = google::protobuf::Message;
  using UnaryInvoker = Result<std::unique_ptr<Message>> (*)(Service&, const Context&,
                                                            const Message& request);
  using ServerStreamInvoker = Error (*)(Service&, const Context&, const Message& request,
                                        StreamSender<Message>& responses);
  using ClientStreamInvoker = Result<std::unique_ptr<Message>> (*)(Service&, const Context&,
                                                                   StreamReceiver<Message>&);

  std::string_view name;           // "GetStatus"
  std::string_view procedure;      // "/brm.language_server_pb.LanguageServerService/GetStatus"
  MethodKind kind;
  std::string_view request_type;   // full protobuf name of the request message
  std::string_view response_type;  // full protobuf name of the response message
  bool deprecated;
  // Empty messages of the two types, for decoding requests and building responses.
  const Message& (*request_prototype)();
  const Message& (*response_prototype)();
  UnaryInvoker unary;
  ServerStreamInvoker server_stream;
  ClientStreamInvoker client_stream;
};

}  // namespace hov::language_server
