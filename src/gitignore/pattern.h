#pragma once

// Patterns in gitignore syntax, compiled once per line of an ignore file.
//
// A pattern judges the paths below the directory whose ignore file holds it. A path is given
// relative to that directory, as the components of the directory holding the entry and the
// entry's name, so a walk can ask about each entry without building its path.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hov::gitignore {

enum class MatchResult { kNoMatch, kExclude, kInclude };

// A glob over one path component, sorted at compile time into the shapes that need no general
// matching: most ignore-file lines are a literal name, "*.ext" or "prefix*".
class NameGlob {
 public:
  NameGlob() = default;
  explicit NameGlob(std::string_view glob);
  bool Match(std::string_view name) const;

 private:
  enum class Kind { kLiteral, kSuffix, kPrefix, kAny, kGlob };
  Kind kind_ = Kind::kLiteral;
  std::string text_;  // the literal, suffix or prefix; the whole glob for kGlob
};

class Pattern {
 public:
  // Parses one line of an ignore file (comments and blank lines are the caller's business).
  static Pattern Parse(std::string_view line);

  // Matches the entry `name` of the directory whose components below the pattern's directory are
  // `dir` (empty for the pattern's directory itself).
  MatchResult Match(std::span<const std::string_view> dir, std::string_view name,
                    bool is_dir) const;

  bool inclusion() const { return inclusion_; }

 private:
  // One "/"-separated piece of an anchored pattern: a name glob, or "**" (any number of
  // components, at least one when it ends the pattern).
  struct Piece {
    NameGlob glob;
    bool any_dirs = false;
    bool any_one = false;  // the component a final "**" must cover
  };
  bool MatchAnchored(std::span<const std::string_view> dir, std::string_view name) const;

  NameGlob name_;             // unanchored: the entry's name at any depth
  std::vector<Piece> pieces_;  // anchored: the whole path below the pattern's directory
  bool inclusion_ = false;
  bool dir_only_ = false;
  bool anchored_ = false;   // held a slash other than a trailing one
  bool fixed_depth_ = false;  // anchored without "**": matches paths of pieces_.size() only
  bool empty_ = false;      // nothing left to match after stripping
};

// One ignore file's patterns in file order.
using Level = std::vector<Pattern>;

// The verdict of the last pattern of `level` that matches the entry (see Pattern::Match).
MatchResult MatchLevel(const Level& level, std::span<const std::string_view> dir,
                       std::string_view name, bool is_dir);

// "*", "?", "[...]" (with "!" or "^" negation, ranges and [:class:]) and backslash escapes over
// one path component, byte by byte. Exposed for the Mercurial glob rules and tests.
bool MatchName(std::string_view pattern, std::string_view name);

// Splits a "/"-separated relative path text into components ("." and "" give none).
std::vector<std::string_view> SplitComponents(std::string_view rel);

}  // namespace hov::gitignore
