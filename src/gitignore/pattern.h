#pragma once

// Patterns in gitignore syntax and the decision over ordered lists of them.
//
// A pattern is parsed with a domain: the path components of the directory whose ignore file
// holds it. It applies only to paths strictly below that directory.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hov::gitignore {

enum class MatchResult { kNoMatch, kExclude, kInclude };

class Pattern {
 public:
  // Parses one line of an ignore file (comments and blank lines are the caller's business).
  static Pattern Parse(std::string_view line, std::span<const std::string> domain);

  // Matches the path itself (not its ancestors): `components` run from the file-system root.
  MatchResult Match(std::span<const std::string_view> components, bool is_dir) const;

  bool inclusion() const { return inclusion_; }
  const std::vector<std::string>& domain() const { return domain_; }

 private:
  std::vector<std::string> domain_;
  std::vector<std::string> parts_;  // "/"-separated pieces; one piece when not anchored
  bool inclusion_ = false;
  bool dir_only_ = false;
  bool anchored_ = false;  // held a slash other than a trailing one
  bool empty_ = false;     // nothing left to match after stripping
};

// One directory's patterns in file order.
using Level = std::vector<Pattern>;

// The verdict over a chain of levels (upper levels first).
struct Decision {
  MatchResult result = MatchResult::kNoMatch;
  // Index into the levels of the pattern that decided; meaningful unless kNoMatch.
  std::size_t level = 0;
};

// Decides a path the way git does: a path is excluded when the last pattern matching it is an
// exclusion, or when one of its ancestor directories below the first level's domain is excluded
// that way (re-including a file inside an excluded directory is not possible). Deeper levels
// take precedence over upper ones; within a level, later lines over earlier ones.
Decision Decide(std::span<const Level* const> levels,
                std::span<const std::string_view> components, bool is_dir);

// "*", "?", "[...]" (with "!" or "^" negation, ranges and [:class:]) and backslash escapes over
// one path component. Exposed for the Mercurial glob rules and tests.
bool MatchName(std::string_view pattern, std::string_view name);

// Splits a "/"-separated relative path text into components ("." and "" give none).
std::vector<std::string_view> SplitComponents(std::string_view rel);

}  // namespace hov::gitignore
