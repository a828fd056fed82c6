#include "base/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/utf8/utf8.h"

namespace hov::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, uint32_t cp) {
  char buf[6] = {'\\', 'u', kHex[(cp >> 12) & 0xf], kHex[(cp >> 8) & 0xf], kHex[(cp >> 4) & 0xf],
                 kHex[cp & 0xf]};
  out.append(buf, 6);
}

// The characters that are unsafe where JSON is embedded in HTML ("<", ">", "&") or in
// JavaScript source (U+2028 and U+2029 end lines there): the length of the one starting at
// s[i], or 0.
size_t HTMLUnsafeLength(std::string_view s, size_t i) {
  const char c = s[i];
  if (c == '<' || c == '>' || c == '&') return 1;
  if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
      (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
    return 3;
  }
  return 0;
}

// Writes the escape of the unsafe character of length n at s[i].
void AppendHTMLUnsafe(std::string& out, std::string_view s, size_t i, size_t n) {
  AppendUnicodeEscape(out, n == 1 ? static_cast<unsigned char>(s[i])
                                  : 0x2028 | (static_cast<unsigned char>(s[i + 2]) & 1));
}

template <class J>
void AppendValue(std::string& out, const J& v, std::string_view prefix, std::string_view indent,
                 int depth) {
  const bool pretty = !indent.empty() || !prefix.empty();
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(prefix);
    for (int k = 0; k < d; ++k) out.append(indent);
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out.append("null");
      return;
    case nlohmann::json::value_t::boolean:
      out.append(v.template get<bool>() ? "true" : "false");
      return;
    case nlohmann::json::value_t::number_integer: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.template get<int64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case nlohmann::json::value_t::number_unsigned: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.template get<uint64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case nlohmann::json::value_t::number_float:
      AppendFloat(out, v.template get<double>());
      return;
    case nlohmann::json::value_t::string:
      AppendQuoted(out, v.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::binary: {
      // Not produced by our code; print the bytes as an array of numbers like nlohmann does.
      out.push_back('[');
      bool first = true;
      for (uint8_t b : v.get_binary()) {
        if (!first) out.push_back(',');
        first = false;
        out.append(std::to_string(b));
      }
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(depth + 1);
        AppendValue(out, e, prefix, indent, depth + 1);
      }
      if (pretty && !first) newline(depth);
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(depth + 1);
        AppendQuoted(out, it.key());
        out.push_back(':');
        if (pretty) out.push_back(' ');
        AppendValue(out, it.value(), prefix, indent, depth + 1);
      }
      if (pretty && !first) newline(depth);
      out.push_back('}');
      return;
    }
  }
}

template <class J>
std::string_view KindNameOf(const J& v) {
  if (v.is_object()) return "object";
  if (v.is_array()) return "array";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  return "null";
}

}  // namespace

std::string_view KindName(const Value& v) { return KindNameOf(v); }
std::string_view KindName(const nlohmann::json& v) { return KindNameOf(v); }

void AppendQuoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  size_t start = 0;  // beginning of the pending run of bytes copied as they are
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (size_t n = HTMLUnsafeLength(s, i); n > 0) {
      out.append(s.data() + start, i - start);
      AppendHTMLUnsafe(out, s, i, n);
      start = i += n;
      continue;
    }
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      out.append(s.data() + start, i - start);
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default: AppendUnicodeEscape(out, c); break;
      }
      start = ++i;
      continue;
    }
    const utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    if (utf8::IsInvalid(d)) {
      out.append(s.data() + start, i - start);
      out.append("\\ufffd");
      start = ++i;
      continue;
    }
    i += d.size;
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

void AppendHTMLEscaped(std::string& out, std::string_view json_text) {
  out.reserve(out.size() + json_text.size());
  size_t start = 0;
  for (size_t i = 0; i < json_text.size();) {
    size_t n = HTMLUnsafeLength(json_text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    out.append(json_text.data() + start, i - start);
    AppendHTMLUnsafe(out, json_text, i, n);
    start = i += n;
  }
  out.append(json_text.data() + start, json_text.size() - start);
}

std::string HTMLEscape(std::string_view json_text) {
  std::string out;
  AppendHTMLEscaped(out, json_text);
  return out;
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

void AppendFloat(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  double a = std::fabs(v);
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v,
                         exp ? std::chars_format::scientific : std::chars_format::fixed);
  size_t n = r.ptr - buf;
  // "1e-07" -> "1e-7": a single-digit exponent keeps no leading zero.
  if (exp && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];
    --n;
  }
  out.append(buf, n);
}

void AppendEncoded(std::string& out, const nlohmann::json& v) { AppendValue(out, v, {}, {}, 0); }
void AppendEncoded(std::string& out, const nlohmann::ordered_json& v) {
  AppendValue(out, v, {}, {}, 0);
}

std::string Encode(const nlohmann::json& v) {
  std::string out;
  AppendEncoded(out, v);
  return out;
}

std::string Encode(const nlohmann::ordered_json& v) {
  std::string out;
  AppendEncoded(out, v);
  return out;
}

std::string EncodeIndent(const nlohmann::ordered_json& v, std::string_view prefix,
                         std::string_view indent) {
  std::string out;
  AppendValue(out, v, prefix, indent, 0);
  return out;
}

std::string EncodeIndent(const nlohmann::json& v, std::string_view prefix,
                         std::string_view indent) {
  std::string out;
  AppendValue(out, v, prefix, indent, 0);
  return out;
}

}  // namespace hov::json
