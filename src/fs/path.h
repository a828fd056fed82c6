// Path: a file system together with a cleaned path on it, the one way to name a file.
//
// Paths are immutable values. Two Paths are never compared field by field: compare their
// UriString() to know whether they name the same place, and GetFS() pointers to know whether they
// are on the same file system.
//
// A Path is made by file-system constructors (local::localPath, NewPath, NewPathFromURI) and by
// the parsers of uri.h (AbsolutePath, PathFromURIStringAndFS); Path::OnFS is for file-system
// implementations only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/file_info.h"
#include "fs/filesystem.h"
#include "fs/uri.h"

namespace hov::fs {

class Path {
 public:
  // The zero Path: no file system, empty path.
  Path() = default;

  // A Path on fs with an already cleaned path text. For file-system implementations.
  static Path OnFS(FileSystemPtr fs, std::string path) {
    Path p;
    p.fs_ = std::move(fs);
    p.path_ = std::move(path);
    return p;
  }

  // Paths are not comparable (see the file comment).
  bool operator==(const Path&) const = delete;

  const FileSystemPtr& GetFS() const { return fs_; }
  const std::string& RawPath() const { return path_; }
  bool IsZero() const { return fs_ == nullptr && path_.empty(); }

  std::string String() const { return DisplayString(); }
  std::string DisplayString() const;

  // A new Path with the elements joined and cleaned; never above the root. Aborts without a
  // file system ("path %s has nil fs").
  Path Join(std::initializer_list<std::string_view> elems) const;
  Path Join(std::span<const std::string> elems) const;
  Path Join(std::string_view elem) const;
  Path JoinRel(const RelativePath& rel) const;
  // The parent; the root's parent is the root.
  Path Dir() const;
  // "." on the same file system.
  Path Root() const;
  // The text after the last "/".
  std::string Name() const;
  std::string Ext() const;
  std::vector<std::string> GetPathComponents() const;

  fs::Uri Uri() const;
  std::string UriString() const { return Uri().String(); }

  // The path relative to base when it is base or lies below it.
  std::optional<RelativePath> RelativeTo(const Path& base) const;
  bool IsRelativeTo(const Path& base) const { return RelativeTo(base).has_value(); }
  // Relative to the root; aborts when that fails.
  RelativePath RelativeToRoot() const;

  bool IsLocalPath() const;
  Result<std::string> LocalPath(std::span<const LocalPathExemption> exemptions = {}) const;

  Result<FileInfo> Stat(const Context& ctx) const;
  Result<std::string> ReadFile(const Context& ctx) const;
  // The file as UTF-8 text (converted from a detected encoding, byte-order mark dropped).
  Result<std::string> ReadFileAsUTF8NoBom(const Context& ctx) const;
  Result<ReadCloserPtr> Open(const Context& ctx) const;
  // A negative limit means no limit.
  Result<StatAndReadResult> StatAndRead(const Context& ctx, int64_t limit) const;
  Error WriteFile(const Context& ctx, std::string_view data, FileMode mode) const;
  Error AppendFile(const Context& ctx, std::string_view data, FileMode mode) const;
  // All-or-nothing replacement of the file through a temporary file and a rename.
  Error AtomicWrite(const Context& ctx, std::string_view data, FileMode mode) const;
  Error MkdirAll(const Context& ctx, FileMode mode) const;
  Result<std::vector<DirEntry>> ReadDir(const Context& ctx) const;
  Error Remove(const Context& ctx) const;
  Error RemoveAll(const Context& ctx) const;

 private:
  FileSystemPtr fs_;
  std::string path_;
};

// Prints the display text.
void FormatValue(strfmt::State& s, const Path& p, char verb);

struct FindFilesDirResult {
  std::vector<Path> Paths;
  Error Err;
};

// Renames across Path values (RenamePathFS, else the same file-system object).
Error Rename(const Context& ctx, const Path& old_path, const Path& new_path);

// The cleaning of Join: CleanPath, then never above the root ("../" prefixes dropped, ".." is
// "."). Empty stays empty.
std::string CleanRootedPath(std::string_view joined);

}  // namespace hov::fs
