// Small std::string_view helpers (Debian's Abseil has its own string_view type).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hov::fs::internal {

inline bool StartsWith(std::string_view s, std::string_view p) { return s.starts_with(p); }
inline bool EndsWith(std::string_view s, std::string_view p) { return s.ends_with(p); }
inline bool StrContains(std::string_view s, std::string_view p) {
  return s.find(p) != std::string_view::npos;
}
inline std::vector<std::string_view> SplitSlash(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t i = s.find('/', start);
    if (i == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, i - start));
    start = i + 1;
  }
}
inline std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t i = s.find(from, start);
    if (i == std::string_view::npos) break;
    out.append(s.substr(start, i - start));
    out.append(to);
    start = i + from.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace hov::fs::internal
