// Error shapes of other clients that the engine classifies: the hosted generative-model API
// client's error, a gRPC status with typed details, the OAuth 2.0 token endpoint's error and the
// not-signed-in error. The clients that fail this way build these nodes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/errors/errors.h"
#include "google/rpc/status.pb.h"
#include "nlohmann/json.hpp"

namespace hov::noctra::utils {

// The not-signed-in error; sign-in providers return this very value, callers test by identity.
HOV_SENTINEL_ERROR(ErrNotLoggedIn, "You are not logged into Hovermantle.");

// The error of the hosted generative-model API client: HTTP status, message, status text and
// the detail objects of the reply.
class ModelAPIError final : public ErrorNode {
 public:
  ModelAPIError(int code, std::string message, std::string status,
                std::vector<nlohmann::json> details)
      : HTTPCode(code), Msg(std::move(message)), Status(std::move(status)),
        Details(std::move(details)) {}
  // "Error <code>, Message: <message>, Status: <status>, Details: <details>"
  std::string Message() const override;

  const int HTTPCode;
  const std::string Msg;
  const std::string Status;
  const std::vector<nlohmann::json> Details;
};

// An error that carries a gRPC status with its typed details.
class RPCStatusDetailsProvider {
 public:
  virtual ~RPCStatusDetailsProvider() = default;
  virtual const google::rpc::Status& RPCStatusProto() const = 0;
};

// A gRPC client error: "rpc error: code = <Code> desc = <message>".
class GRPCStatusError final : public ErrorNode,
                              public GRPCStatusProvider,
                              public RPCStatusDetailsProvider {
 public:
  explicit GRPCStatusError(google::rpc::Status s) : s_(std::move(s)) {}
  std::string Message() const override;
  std::optional<RPCStatus> GRPCStatus() const override;
  const google::rpc::Status& RPCStatusProto() const override { return s_; }

 private:
  google::rpc::Status s_;
};
Error NewGRPCStatusError(google::rpc::Status s);

// The OAuth 2.0 token endpoint's refusal: the reply's HTTP status and the error code of its
// body ("invalid_grant", ...).
class TokenEndpointError final : public ErrorNode {
 public:
  TokenEndpointError(int status_code, std::string error_code, std::string body)
      : StatusCode(status_code), ErrorCode(std::move(error_code)), Body(std::move(body)) {}
  // "oauth2: \"<code>\"" or "oauth2: cannot fetch token: <status>\nResponse: <body>"
  std::string Message() const override;

  const int StatusCode;
  const std::string ErrorCode;
  const std::string Body;
};

}  // namespace hov::noctra::utils
