// Optional capabilities of error nodes, found with As<Capability>(err).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/errors/codes.h"

namespace hov {

namespace status {
class Status;
}  // namespace status

// An error that carries a process status (the status module implements it).
class Statuser {
 public:
  virtual ~Statuser() = default;
  virtual status::Status GetStatus() const = 0;
};

// Network-style classification of an error.
class NetErrorish {
 public:
  virtual ~NetErrorish() = default;
  virtual bool Timeout() const = 0;
  virtual bool Temporary() const = 0;
};

// An error that knows the trace id of the request that failed.
class TraceIDProvider {
 public:
  virtual ~TraceIDProvider() = default;
  virtual std::string GetTraceID() const = 0;
};

// An error that knows several trace ids.
class TraceIDsProvider {
 public:
  virtual ~TraceIDsProvider() = default;
  virtual std::vector<std::string> GetTraceIDs() const = 0;
};

// The code and message of an RPC status as an error exposes it.
struct RPCStatus {
  Code code = Code::kOk;
  std::string message;
};

// An error that exposes an RPC (gRPC) status; nullopt stands for an absent status.
class GRPCStatusProvider {
 public:
  virtual ~GRPCStatusProvider() = default;
  virtual std::optional<RPCStatus> GRPCStatus() const = 0;
};

}  // namespace hov
