#include "base/errors/codes.h"

#include <array>

#include "absl/strings/ascii.h"
#include "base/strfmt/strfmt.h"

namespace hov::codes {
namespace {

struct Row {
  std::string_view enum_name;
  std::string_view plain;    // empty: none
  std::string_view connect;  // empty: none
};

constexpr std::array<Row, 17> kRows = {{
    {"OK", "", ""},
    {"CANCELLED", "canceled", "canceled"},
    {"UNKNOWN", "unknown", "unknown"},
    {"INVALID_ARGUMENT", "invalid argument", "invalid_argument"},
    {"DEADLINE_EXCEEDED", "deadline exceeded", "deadline_exceeded"},
    {"NOT_FOUND", "not found", "not_found"},
    {"ALREADY_EXISTS", "already exists", "already_exists"},
    {"PERMISSION_DENIED", "permission denied", "permission_denied"},
    {"RESOURCE_EXHAUSTED", "resource exhausted", "resource_exhausted"},
    {"FAILED_PRECONDITION", "failed precondition", "failed_precondition"},
    {"ABORTED", "aborted", "aborted"},
    {"OUT_OF_RANGE", "out of range", "out_of_range"},
    {"UNIMPLEMENTED", "unimplemented", "unimplemented"},
    {"INTERNAL", "internal", "internal"},
    {"UNAVAILABLE", "unavailable", "unavailable"},
    {"DATA_LOSS", "data loss", "data_loss"},
    {"UNAUTHENTICATED", "unauthenticated", "unauthenticated"},
}};

constexpr std::string_view kDoNotUseName =
    "DO_NOT_USE_RESERVED_FOR_FUTURE_EXPANSION_USE_DEFAULT_IN_SWITCH_INSTEAD_";

}  // namespace

bool IsKnown(int32_t code) { return (code >= 0 && code <= 16) || code == 20; }

std::string EnumName(int32_t code) {
  if (code >= 0 && code <= 16) return std::string(kRows[code].enum_name);
  if (code == 20) return std::string(kDoNotUseName);
  return std::to_string(code);
}

std::string CodeText(int32_t code) {
  if (code == 0) return "OK";
  if (!IsKnown(code)) return std::to_string(code);
  return absl::AsciiStrToLower(EnumName(code));
}

std::optional<std::string_view> PlainText(int32_t code) {
  if (code >= 1 && code <= 16) return kRows[code].plain;
  return std::nullopt;
}

std::string PlainTextOrCode(int32_t code) {
  if (auto t = PlainText(code)) return std::string(*t);
  return Sprintf("code %v", code);
}

std::optional<std::string_view> ConnectName(int32_t code) {
  if (code >= 1 && code <= 16) return kRows[code].connect;
  return std::nullopt;
}

std::optional<Code> FromConnectName(std::string_view name) {
  for (int32_t c = 1; c <= 16; ++c) {
    if (kRows[c].connect == name) return static_cast<Code>(c);
  }
  return std::nullopt;
}

}  // namespace hov::codes

namespace hov {
void FormatValue(strfmt::State& s, const Code& c, char verb) {
  if (verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') {
    if (!s.sharp_v) return s.FormatString(codes::EnumName(c), verb == 'v' ? 's' : verb);
  }
  s.FormatSigned(static_cast<int32_t>(c), static_cast<unsigned char>(verb));
}
}  // namespace hov
