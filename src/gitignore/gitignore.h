// Rule sets that decide which paths the agent and workspace tracking must stay away from.
//
// Being ignored means access is prohibited: `Ignore` says why with an error, `ShouldIgnore` is
// the yes/no form. Rule sets are shared by many tasks; every method is thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"

namespace hov::gitignore {

// A rule set over absolute paths.
class GitIgnoreV2 {
 public:
  virtual ~GitIgnoreV2() = default;
  // No error when access is allowed; otherwise an error naming the path and, where known, the
  // rule's source.
  virtual Error Ignore(const Context& ctx, const fs::Path& path, bool is_dir) const = 0;
  // Forgets everything derived from the file at `path` (a changed ignore file).
  virtual void InvalidateIgnoreFile(const fs::Path& path) const = 0;
  virtual bool ShouldIgnore(const Context& ctx, const fs::Path& path, bool is_dir) const = 0;
};
using GitIgnoreV2Ptr = std::shared_ptr<const GitIgnoreV2>;

// A rule set's decisions for the entries of one directory, for walks that judge every entry: the
// entries are named, not built into paths, and what the rules derive from the directories above
// is worked out once per directory. The walk enters only directories it keeps, and asks with the
// same `is_dir` a stat of the entry gives. Used by one walk at a time; it refers to its rule set,
// which must outlive it.
class DirIgnore {
 public:
  virtual ~DirIgnore() = default;
  // What GitIgnoreV2::ShouldIgnore says about the directory's entry `name`.
  virtual bool ShouldIgnore(std::string_view name, bool is_dir) const = 0;
  // The decisions for the entries of the kept subdirectory `name`; null when nothing below it is
  // refused.
  virtual std::unique_ptr<DirIgnore> Enter(const Context& ctx, std::string_view name) const = 0;
};
using DirIgnorePtr = std::unique_ptr<DirIgnore>;

// Optional capability of a GitIgnoreV2 (found with dynamic_cast): decisions for walks.
class WalkableIgnore {
 public:
  virtual ~WalkableIgnore() = default;
  // The decisions for the entries of `dir`; null when nothing below it is refused.
  virtual DirIgnorePtr ForDir(const Context& ctx, const fs::Path& dir) const = 0;
};

// The decisions of `rules` for the entries of `dir`: through WalkableIgnore where the rule set
// has it, else by asking ShouldIgnore about each entry's path. Null when `rules` is null or
// nothing below `dir` is refused.
DirIgnorePtr IgnoreForDir(const Context& ctx, const GitIgnoreV2Ptr& rules, const fs::Path& dir);

// Ignore-file rules answering for paths relative to a base directory (a repository root).
class GitIgnore {
 public:
  virtual ~GitIgnore() = default;
  virtual fs::Path Base() const = 0;
  virtual bool Relative(const Context& ctx, const fs::RelativePath& rel, bool is_dir) const = 0;
  virtual Error RelativeError(const Context& ctx, const fs::RelativePath& rel,
                              bool is_dir) const = 0;
};
using GitIgnorePtr = std::shared_ptr<const GitIgnore>;

// The refusal of an ignore file; its text is the text of its cause.
class GitIgnoreErrorWithDetail : public ErrorNode {
 public:
  GitIgnoreErrorWithDetail(Error cause, fs::Path ignore_file)
      : cause_(std::move(cause)), IgnoreFile(std::move(ignore_file)) {}
  std::string Message() const override { return cause_.Message(); }
  std::span<const Error> Causes() const override { return {&cause_, 1}; }

 private:
  Error cause_;

 public:
  // The ignore file whose line excluded the path.
  const fs::Path IgnoreFile;
};

// Ignore files named `ignore_file_name` (".gitignore", ".hovermantleignore") in every directory,
// read once per directory and cached until invalidated. For ".gitignore" each chain of files
// starts at the nearest git root and submodules are judged by their own files.
GitIgnoreV2Ptr NewGitIgnore(std::string ignore_file_name);

// ".gitignore" rules anchored at `base`.
GitIgnorePtr NewRepository(const fs::Path& base);
// Rules of `ignore_file_name` files anchored at `base`. The result also implements GitIgnoreV2
// (find it with dynamic_pointer_cast), so holders can invalidate changed ignore files.
GitIgnorePtr NewRepositoryWithFile(const fs::Path& base, std::string ignore_file_name);

// One exact path (compared as URIs without regard to letter case); with `is_dir` also
// everything below it.
GitIgnoreV2Ptr NewPathIgnore(fs::Path path_to_ignore, bool is_dir);
// A trailing sequence of path components such as {".git"}, compared without regard to letter
// case; with `is_dir` any ancestor matching also refuses the path. An empty pattern refuses
// everything.
GitIgnoreV2Ptr NewPathPatternIgnore(std::vector<std::string> pattern, bool is_dir);
// Files whose name ends with `extension` (without regard to letter case); never directories.
GitIgnoreV2Ptr NewExtensionIgnore(std::string extension);
// Ignores what any member ignores; absent members are dropped, and a single member is returned
// itself.
GitIgnoreV2Ptr NewGitIgnoreFromIgnores(std::vector<GitIgnoreV2Ptr> ignores);

// The system Mercurial ignore file; absent when it does not exist or cannot be read.
inline constexpr std::string_view kHgIgnoreFile = "/etc/mercurial/hgrc.d/vexo.hgignore";
GitIgnoreV2Ptr NewHgIgnore();
// Same, from another file (tests).
GitIgnoreV2Ptr NewHgIgnoreFromFile(std::string_view os_path);

// Reads the submodule paths of a ".gitmodules" file, in file order, dropping empty, invalid,
// "." and escaping ones.
Result<std::vector<fs::RelativePath>> GetSubmodulesFromSubmodulesFile(const Context& ctx,
                                                                      const fs::Path& file);

// The longest line an ignore file may hold; a longer line ends the reading.
inline constexpr std::size_t kMaxIgnoreLine = 64 * 1024;

}  // namespace hov::gitignore
