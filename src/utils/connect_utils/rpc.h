// The small slice of an RPC framework that our interceptors work on: a procedure's Spec, unary
// requests and responses, client- and handler-side streams, and the three wrapping points of an
// interceptor. The Connect/gRPC server layer implements these interfaces over its own types.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"

namespace google::protobuf {
class Message;
}

namespace hov::connect_utils {

// Header and trailer fields, keyed by canonical name, each with its values in order.
using Headers = std::map<std::string, std::vector<std::string>>;

enum class StreamType { kUnary, kClient, kServer, kBidi };

struct Spec {
  StreamType stream_type = StreamType::kUnary;
  std::string procedure;    // "/pkg.Service/Method"
  bool is_client = false;   // true on the calling side of a call
};

struct Peer {
  std::string addr;
  std::string protocol;
};

class AnyRequest {
 public:
  virtual ~AnyRequest() = default;
  virtual const Spec& spec() const = 0;
  virtual const Peer& peer() const = 0;
  virtual const Headers& header() const = 0;
  // The request message; null when the framework carries none.
  virtual const google::protobuf::Message* message() const = 0;
};

class AnyResponse {
 public:
  virtual ~AnyResponse() = default;
  virtual const google::protobuf::Message* message() const = 0;
  virtual Headers& header() = 0;
  virtual Headers& trailer() = 0;
};

// What a unary call yields: like the framework, a response and an error may both be present.
struct UnaryResult {
  std::shared_ptr<AnyResponse> response;
  Error err;
};

using UnaryFunc = std::function<UnaryResult(const Context&, const AnyRequest&)>;

class StreamingClientConn {
 public:
  virtual ~StreamingClientConn() = default;
  virtual const Spec& spec() const = 0;
  virtual const Peer& peer() const = 0;
  virtual Headers& RequestHeader() = 0;
  virtual Error Send(const google::protobuf::Message* msg) = 0;
  virtual Error CloseRequest() = 0;
  // Fills msg; ErrEOF at the end of the stream.
  virtual Error Receive(google::protobuf::Message* msg) = 0;
  virtual const Headers& ResponseHeader() const = 0;
  virtual const Headers& ResponseTrailer() const = 0;
  virtual Error CloseResponse() = 0;
};

class StreamingHandlerConn {
 public:
  virtual ~StreamingHandlerConn() = default;
  virtual const Spec& spec() const = 0;
  virtual const Peer& peer() const = 0;
  virtual Error Receive(google::protobuf::Message* msg) = 0;
  virtual const Headers& RequestHeader() const = 0;
  virtual Error Send(const google::protobuf::Message* msg) = 0;
  virtual Headers& ResponseHeader() = 0;
  virtual Headers& ResponseTrailer() = 0;
};

using StreamingClientFunc =
    std::function<std::shared_ptr<StreamingClientConn>(const Context&, const Spec&)>;
using StreamingHandlerFunc = std::function<Error(const Context&, StreamingHandlerConn&)>;

class Interceptor {
 public:
  virtual ~Interceptor() = default;
  virtual UnaryFunc WrapUnary(UnaryFunc next) const = 0;
  virtual StreamingClientFunc WrapStreamingClient(StreamingClientFunc next) const = 0;
  virtual StreamingHandlerFunc WrapStreamingHandler(StreamingHandlerFunc next) const = 0;
};

}  // namespace hov::connect_utils
