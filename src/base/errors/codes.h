// The one table of canonical RPC codes and their texts.
//
// Values 0..16 are the gRPC canonical codes (same numbers as grpc::StatusCode and
// absl::StatusCode, so conversions are plain casts); 20 is the reserved "do not use" value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hov {

enum class Code : int32_t {
  kOk = 0,
  kCanceled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
  kDoNotUse = 20,
};

namespace codes {

// Whether the enum has this value (0..16 and 20).
bool IsKnown(int32_t code);

// The enum name ("CANCELLED"), or the decimal number for a value the enum does not have.
std::string EnumName(int32_t code);
inline std::string EnumName(Code c) { return EnumName(static_cast<int32_t>(c)); }

// The code text of the canonical space: the enum name in lower case ("cancelled"), "OK" for 0,
// the decimal number for a value outside the enum.
std::string CodeText(int32_t code);
inline std::string CodeText(Code c) { return CodeText(static_cast<int32_t>(c)); }

// The plain text ("canceled", "invalid argument"); none for 0, 20 and unknown values.
std::optional<std::string_view> PlainText(int32_t code);
// The plain text, or "code <n>" when there is none.
std::string PlainTextOrCode(int32_t code);

// The Connect protocol name ("canceled", "invalid_argument"); none for 0 and unknown values
// (20 included).
std::optional<std::string_view> ConnectName(int32_t code);
// The code for a Connect name, none when the name is not one.
std::optional<Code> FromConnectName(std::string_view name);

}  // namespace codes

// %v of a Code prints its enum name (the Code's String()).
inline std::string CodeString(Code c) { return codes::EnumName(c); }

namespace strfmt {
class State;
}
void FormatValue(strfmt::State& s, const Code& c, char verb);

}  // namespace hov
