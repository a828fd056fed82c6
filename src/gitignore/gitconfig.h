#pragma once

// A reader of git configuration files (the format of ".gitmodules"), enough to look up options.

#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"

namespace hov::gitignore {

struct GitConfigOption {
  std::string name;  // lower-cased: option names compare without regard to case
  std::string value;
};

struct GitConfigSection {
  std::string name;        // lower-cased
  std::string subsection;  // case-sensitive; empty for "[section]"
  std::vector<GitConfigOption> options;  // in file order
};

struct GitConfig {
  // Sections in order of first appearance; a repeated header continues the earlier section.
  std::vector<GitConfigSection> sections;
};

// Decodes configuration text; malformed text gives an error naming the line.
Result<GitConfig> ParseGitConfig(std::string_view text);

// The last value of `option` in a section, or empty when it is not set.
std::string LastOptionValue(const GitConfigSection& section, std::string_view option);

}  // namespace hov::gitignore
