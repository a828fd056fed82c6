#include "fs/fsutil/hidden.h"

#include <algorithm>
#include <optional>


namespace hov::fs {

bool ShouldIgnoreFromPathComponent(std::string_view name) {
  if (!name.starts_with('.')) {
    return std::any_of(IgnoredSubstrings.begin(), IgnoredSubstrings.end(),
                       [&](std::string_view s) { return name.find(s) != std::string_view::npos; });
  }
  if (name == ".") return false;
  if (std::find(AllowedHiddenNames.begin(), AllowedHiddenNames.end(), name) !=
      AllowedHiddenNames.end()) {
    return false;
  }
  return std::none_of(AllowedHiddenPrefixes.begin(), AllowedHiddenPrefixes.end(),
                      [&](std::string_view p) { return name.starts_with(p); });
}

bool ShouldIgnoreFromPathComponents(const Path& path, const Path& base) {
  std::optional<RelativePath> rel = path.RelativeTo(base);
  if (!rel) rel = path.RelativeToRoot();
  std::string_view rest = rel->String();
  for (;;) {
    const size_t slash = rest.find('/');
    if (ShouldIgnoreFromPathComponent(rest.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace hov::fs
