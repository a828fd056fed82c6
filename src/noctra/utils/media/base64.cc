#include "noctra/utils/media/base64.h"

#include <array>
#include <cstdint>

namespace hov::media {
namespace {

constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

Error Illegal(size_t at) { return Errorf("illegal base64 data at input byte %d", at); }

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

Result<std::string> DecodeStdBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t quantum = 0;
  int n = 0;  // sextets in the current quantum
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsLineBreak(c)) continue;
    if (c == '=') break;
    const uint8_t v = kDecode[static_cast<uint8_t>(c)];
    if (v == kInvalid) return Illegal(i);
    quantum = (quantum << 6) | v;
    if (++n == 4) {
      out.push_back(static_cast<char>(quantum >> 16));
      out.push_back(static_cast<char>(quantum >> 8));
      out.push_back(static_cast<char>(quantum));
      quantum = 0;
      n = 0;
    }
  }
  if (i == text.size()) {
    if (n != 0) return Illegal(text.size());  // a partial quantum without padding
    return out;
  }
  // Padding at text[i]: one "=" after three sextets, two after two.
  if (n < 2) return Illegal(i);
  int pads_needed = 4 - n;
  for (; i < text.size() && pads_needed > 0; ++i) {
    if (IsLineBreak(text[i])) continue;
    if (text[i] != '=') return Illegal(i);
    --pads_needed;
  }
  if (pads_needed > 0) return Illegal(text.size());
  for (; i < text.size(); ++i) {
    if (!IsLineBreak(text[i])) return Illegal(i);
  }
  if (n == 2) {
    out.push_back(static_cast<char>(quantum >> 4));
  } else {  // n == 3
    out.push_back(static_cast<char>(quantum >> 10));
    out.push_back(static_cast<char>(quantum >> 2));
  }
  return out;
}

}  // namespace hov::media
