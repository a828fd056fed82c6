#include "noctra/utils/media/sniff.h"

#include <cstddef>
#include <cstdint>

namespace hov::media {
namespace {

constexpr size_t kSniffLen = 512;

// Whitespace bytes skipped before markup: tab, line feed, form feed, carriage return, space.
bool IsWS(uint8_t b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}

// A byte that can never appear in text (control characters other than tab, line feed, form
// feed, carriage return and escape).
bool IsBinaryDataByte(uint8_t b) {
  return b <= 0x08 || b == 0x0B || (0x0E <= b && b <= 0x1A) || (0x1C <= b && b <= 0x1F);
}

enum class Kind : uint8_t {
  kExact,   // the data starts with pattern
  kMasked,  // data[i] & mask[i] == pattern[i] for every i
  kHTML,    // after whitespace: pattern case-insensitively, then a space or '>'
};

struct Signature {
  Kind kind;
  std::string_view pattern;
  std::string_view mask;  // kMasked only; same length as pattern
  bool skip_ws;           // kMasked only
  std::string_view type;
};

constexpr std::string_view kHTMLType = "text/html; charset=utf-8";

constexpr Signature HTML(std::string_view p) { return {Kind::kHTML, p, {}, true, kHTMLType}; }
constexpr Signature Exact(std::string_view p, std::string_view t) {
  return {Kind::kExact, p, {}, false, t};
}
constexpr Signature Masked(std::string_view p, std::string_view m, std::string_view t,
                           bool skip_ws = false) {
  return {Kind::kMasked, p, m, skip_ws, t};
}

using namespace std::string_view_literals;  // NOLINT: byte patterns with embedded zero bytes

// The table in the standard's order; the first match wins. The MP4 and WebM checks and the
// text decision follow it in SniffContentType.
constexpr Signature kTable[] = {
    HTML("<!DOCTYPE HTML"),
    HTML("<HTML"),
    HTML("<HEAD"),
    HTML("<SCRIPT"),
    HTML("<IFRAME"),
    HTML("<H1"),
    HTML("<DIV"),
    HTML("<FONT"),
    HTML("<TABLE"),
    HTML("<A"),
    HTML("<STYLE"),
    HTML("<TITLE"),
    HTML("<B"),
    HTML("<BODY"),
    HTML("<BR"),
    HTML("<P"),
    HTML("<!--"),
    Masked("<?xml", "\xFF\xFF\xFF\xFF\xFF", "text/xml; charset=utf-8", /*skip_ws=*/true),
    Exact("%PDF-", "application/pdf"),
    Exact("%!PS-Adobe-", "application/postscript"),
    // Byte order marks.
    Masked("\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"),
    Masked("\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"),
    Masked("\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"),
    // Images.
    Exact("\x00\x00\x01\x00"sv, "image/x-icon"),
    Exact("\x00\x00\x02\x00"sv, "image/x-icon"),
    Exact("BM", "image/bmp"),
    Exact("GIF87a", "image/gif"),
    Exact("GIF89a", "image/gif"),
    Masked("RIFF\x00\x00\x00\x00WEBPVP"sv,
           "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"),
    Exact("\x89PNG\x0D\x0A\x1A\x0A", "image/png"),
    Exact("\xFF\xD8\xFF", "image/jpeg"),
    // Audio and video.
    Masked(".snd", "\xFF\xFF\xFF\xFF", "audio/basic"),
    Masked("FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "audio/aiff"),
    Masked("ID3", "\xFF\xFF\xFF", "audio/mpeg"),
    Masked("OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF", "application/ogg"),
    Masked("MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "audio/midi"),
    Masked("RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "video/avi"),
    Masked("RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "audio/wave"),
};

// After MP4 and WebM: fonts and archives.
constexpr Signature kTableTail[] = {
    // 34 bytes of anything, then "LP": the embedded OpenType signature.
    Masked("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
           "application/vnd.ms-fontobject"),
    Exact("\x00\x01\x00\x00"sv, "font/ttf"),
    Exact("OTTO", "font/otf"),
    Exact("ttcf", "font/collection"),
    Exact("wOFF", "font/woff"),
    Exact("wOF2", "font/woff2"),
    Exact("\x1F\x8B\x08", "application/x-gzip"),
    Exact("PK\x03\x04", "application/zip"),
    Exact("Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"),
    Exact("Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"),
    Exact("\x00" "asm"sv, "application/wasm"),
};

bool Matches(const Signature& sig, std::string_view data, size_t first_non_ws) {
  switch (sig.kind) {
    case Kind::kExact:
      return data.starts_with(sig.pattern);
    case Kind::kMasked: {
      if (sig.skip_ws) data.remove_prefix(first_non_ws);
      if (data.size() < sig.pattern.size()) return false;
      for (size_t i = 0; i < sig.pattern.size(); ++i) {
        if ((static_cast<uint8_t>(data[i]) & static_cast<uint8_t>(sig.mask[i])) !=
            static_cast<uint8_t>(sig.pattern[i])) {
          return false;
        }
      }
      return true;
    }
    case Kind::kHTML: {
      data.remove_prefix(first_non_ws);
      // The pattern and one tag-terminating byte.
      if (data.size() < sig.pattern.size() + 1) return false;
      for (size_t i = 0; i < sig.pattern.size(); ++i) {
        auto p = static_cast<uint8_t>(sig.pattern[i]);
        auto d = static_cast<uint8_t>(data[i]);
        if ('A' <= p && p <= 'Z') d &= 0xDF;  // letters compare without case
        if (p != d) return false;
      }
      const char term = data[sig.pattern.size()];
      return term == ' ' || term == '>';
    }
  }
  return false;
}

uint32_t BigEndian32(std::string_view b) {
  return (uint32_t{static_cast<uint8_t>(b[0])} << 24) |
         (uint32_t{static_cast<uint8_t>(b[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(b[2])} << 8) | uint32_t{static_cast<uint8_t>(b[3])};
}

// An ISO base media file whose "ftyp" box names an "mp4" brand (major or compatible). Only the
// words inside the declared box are looked at; the minor version (offset 12) is skipped.
bool MatchesMP4(std::string_view data) {
  if (data.size() < 12) return false;
  const uint32_t box_size = BigEndian32(data);
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (size_t pos = 8; pos < box_size; pos += 4) {
    if (pos == 12) continue;
    if (data.substr(pos, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

std::string_view SniffContentType(std::string_view data) {
  if (data.size() > kSniffLen) data = data.substr(0, kSniffLen);

  size_t first_non_ws = 0;
  while (first_non_ws < data.size() && IsWS(static_cast<uint8_t>(data[first_non_ws]))) {
    ++first_non_ws;
  }
  for (const Signature& sig : kTable) {
    if (Matches(sig, data, first_non_ws)) return sig.type;
  }
  if (MatchesMP4(data)) return "video/mp4";
  // Every EBML stream counts as WebM here, Matroska included: the detector the rest of the
  // system agrees with looks at the EBML magic alone.
  if (data.substr(0, 4) == "\x1A\x45\xDF\xA3") return "video/webm";
  for (const Signature& sig : kTableTail) {
    if (Matches(sig, data, first_non_ws)) return sig.type;
  }
  for (size_t i = first_non_ws; i < data.size(); ++i) {
    if (IsBinaryDataByte(static_cast<uint8_t>(data[i]))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace hov::media
