// Reading a field's schema tags: space-separated key:"value" pairs in struct-tag form,
//
//   R"(jsonschema:"required,enum=a" embedded:"true")"
//
// where a value is double-quoted and a backslash escapes the next character ("\n", "\t" and
// "\r" name control characters; any other escaped character stands for itself).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hov::record {

namespace tags_internal {

// Reads one double-quoted value starting at the opening quote at s[i]; leaves i after the
// closing quote. False when the value is not quoted or never closed.
inline bool ReadQuoted(std::string_view s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      switch (n) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        default: out.push_back(n);
      }
      continue;
    }
    out.push_back(c);
  }
  return false;
}

}  // namespace tags_internal

// Calls fn(key, value) for each pair in written order; reading stops at the first pair that is
// not well formed.
template <class F>
void ForEachTag(std::string_view tags, F&& fn) {
  size_t i = 0;
  while (i < tags.size()) {
    while (i < tags.size() && tags[i] == ' ') ++i;
    size_t colon = tags.find(':', i);
    if (colon == std::string_view::npos) return;
    std::string_view key = tags.substr(i, colon - i);
    i = colon + 1;
    std::string value;
    if (!tags_internal::ReadQuoted(tags, i, value)) return;
    fn(key, std::move(value));
  }
}

// The value of the first pair with this key; nullopt when there is none.
inline std::optional<std::string> LookupTag(std::string_view tags, std::string_view key) {
  std::optional<std::string> found;
  ForEachTag(tags, [&](std::string_view k, std::string v) {
    if (!found && k == key) found = std::move(v);
  });
  return found;
}

}  // namespace hov::record
