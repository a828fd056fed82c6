#include "base/errors/connect_error.h"

namespace hov {

std::string ConnectError::Message() const {
  auto name = codes::ConnectName(static_cast<int32_t>(code_));
  std::string prefix = name ? std::string(*name)
                            : Sprintf("code %d", static_cast<int32_t>(code_));
  if (message_.empty()) return prefix;
  return prefix + ": " + message_;
}

std::span<const Error> ConnectError::Causes() const {
  return cause_ ? std::span<const Error>(&cause_, 1) : std::span<const Error>();
}

std::optional<RPCStatus> ConnectError::GRPCStatus() const {
  return RPCStatus{code_, message_};
}

Error NewConnectError(Code code, std::string message) {
  return MakeError<ConnectError>(code, std::move(message));
}

Code ConnectCodeOf(const Error& err) {
  if (!err) return Code::kOk;
  if (const ConnectError* ce = As<ConnectError>(err)) return ce->code();
  return Code::kUnknown;
}

}  // namespace hov
