#include "base/json/unmarshal.h"

#include "absl/strings/escaping.h"

namespace hov::json::unmarshal_internal {
namespace {

// The number's text tells why a numeric field refused it ("number 1.5" for an integer).
std::string KindName(const Value& v, bool numeric) {
  if (v.is_number() && numeric) return "number " + v.dump();
  return std::string(json::KindName(v));
}

}  // namespace

Error TypeError(const Value& v, const Ctx& c, std::string_view type, bool numeric) {
  if (c.path.empty()) {
    return Errorf("json: cannot unmarshal %s into value of type %s", KindName(v, numeric), type);
  }
  return Errorf("json: cannot unmarshal %s into field %q of type %s", KindName(v, numeric),
                c.path, type);
}

Error StringTagError(const Value& v, std::string_view type) {
  std::string value = v.is_string() ? Quote(v.get_ref<const std::string&>()) : "unquoted value";
  return Errorf("json: invalid use of ,string struct tag, trying to unmarshal %s into %s", value,
                type);
}

Error UnknownFieldError(std::string_view key) { return Errorf("json: unknown field %q", key); }

Result<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::string out;
  if (!absl::Base64Unescape(absl::string_view(text.data(), text.size()), &out)) {
    return New("illegal base64 data");
  }
  return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace hov::json::unmarshal_internal
