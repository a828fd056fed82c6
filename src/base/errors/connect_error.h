// The RPC error of the Connect protocol family as an error node: a code, a message, typed
// details and metadata. Our Connect/gRPC layers produce it; error reporting and clients inspect
// it with As<ConnectError>(err).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/any.pb.h>

#include "base/errors/capabilities.h"
#include "base/errors/codes.h"
#include "base/errors/errors.h"

namespace hov {

class ConnectError : public ErrorNode, public GRPCStatusProvider {
 public:
  ConnectError(Code code, std::string message, Error cause = nullptr)
      : code_(code), message_(std::move(message)), cause_(std::move(cause)) {}

  // "<connect name>: <message>", or just the name when the message is empty; the code's number
  // stands in for an unknown code ("code 42: msg").
  std::string Message() const override;
  std::span<const Error> Causes() const override;
  std::optional<RPCStatus> GRPCStatus() const override;

  Code code() const { return code_; }
  // The message without the code prefix.
  const std::string& RawMessage() const { return message_; }
  const std::vector<google::protobuf::Any>& details() const { return details_; }
  // Metadata (headers and trailers), keys lower case, several values per key.
  const std::multimap<std::string, std::string>& metadata() const { return metadata_; }

  // Construction-time setters (the node is immutable once shared).
  void AddDetail(google::protobuf::Any detail) { details_.push_back(std::move(detail)); }
  void AddMetadata(std::string key, std::string value) {
    metadata_.emplace(std::move(key), std::move(value));
  }

 private:
  Code code_;
  std::string message_;
  Error cause_;
  std::vector<google::protobuf::Any> details_;
  std::multimap<std::string, std::string> metadata_;
};

// A ConnectError with this code and message.
Error NewConnectError(Code code, std::string message);
// The code of the first ConnectError in the chain; kUnknown when there is none, kOk for nil.
Code ConnectCodeOf(const Error& err);

}  // namespace hov
