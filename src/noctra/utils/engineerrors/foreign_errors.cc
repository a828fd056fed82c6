#include "noctra/utils/engineerrors/foreign_errors.h"

#include "absl/strings/ascii.h"
#include "base/strfmt/strfmt.h"

namespace hov::noctra::utils {

std::string ModelAPIError::Message() const {
  std::string details = "[";
  for (size_t i = 0; i < Details.size(); ++i) {
    if (i > 0) details += " ";
    details += Details[i].dump();
  }
  details += "]";
  return Sprintf("Error %d, Message: %s, Status: %s, Details: %s", HTTPCode, Msg, Status, details);
}

namespace {
// The code's name as gRPC clients print it: "DeadlineExceeded", "Canceled".
std::string CamelCodeName(Code c) {
  if (c == Code::kCanceled) return "Canceled";
  if (c == Code::kOk) return "OK";
  std::string name = codes::EnumName(c), out;
  bool upper = true;
  for (char ch : name) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    out += upper ? ch : absl::ascii_tolower(static_cast<unsigned char>(ch));
    upper = false;
  }
  return out;
}
}  // namespace

std::string GRPCStatusError::Message() const {
  return Sprintf("rpc error: code = %s desc = %s", CamelCodeName(static_cast<Code>(s_.code())),
                 s_.message());
}

std::optional<RPCStatus> GRPCStatusError::GRPCStatus() const {
  return RPCStatus{static_cast<Code>(s_.code()), s_.message()};
}

Error NewGRPCStatusError(google::rpc::Status s) { return MakeError<GRPCStatusError>(std::move(s)); }

std::string TokenEndpointError::Message() const {
  if (!ErrorCode.empty()) return Sprintf("oauth2: %q", ErrorCode);
  return Sprintf("oauth2: cannot fetch token: %d\nResponse: %s", StatusCode, Body);
}

}  // namespace hov::noctra::utils
