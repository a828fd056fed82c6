#include "utils/truncate/utf8.h"

#include <cstdint>

namespace hov::utils::utf8 {
namespace {

// Lead-byte classes: the sequence length and the accepted range of the
// second byte, which is where overlong forms and surrogates are excluded.
struct Lead {
  uint8_t size;  // 0 = invalid lead byte
  uint8_t lo;
  uint8_t hi;
};

constexpr Lead LeadOf(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool IsStartByte(uint8_t b) { return (b & 0xC0) != 0x80; }

}  // namespace

Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  Lead l = LeadOf(p[0]);
  if (l.size == 1) return {p[0], 1};
  if (l.size == 0 || s.size() < l.size) return {kRuneError, 1};
  if (p[1] < l.lo || p[1] > l.hi) return {kRuneError, 1};
  for (size_t i = 2; i < l.size; ++i) {
    if ((p[i] & 0xC0) != 0x80) return {kRuneError, 1};
  }
  char32_t r;
  switch (l.size) {
    case 2: r = (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F); break;
    case 3: r = (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F); break;
    default:
      r = (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
          (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
  return {r, l.size};
}

Decoded DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const size_t end = s.size();
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  if (p[end - 1] < 0x80) return {p[end - 1], 1};
  // Look back at most four bytes for the start of the last character.
  size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && !IsStartByte(p[start])) --start;
  Decoded d = DecodeRune(s.substr(start));
  if (start + d.size != end) return {kRuneError, 1};
  return d;
}

bool Valid(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.size == 1) return false;
    i += d.size;
  }
  return true;
}

std::string ToValid(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  bool in_invalid = false;
  size_t i = 0;
  while (i < s.size()) {
    Decoded d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.size == 1) {
      if (!in_invalid) out.append(replacement);
      in_invalid = true;
      ++i;
      continue;
    }
    in_invalid = false;
    out.append(s.substr(i, d.size));
    i += d.size;
  }
  return out;
}

void AppendRune(std::string& out, char32_t r) {
  if ((r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

}  // namespace hov::utils::utf8
