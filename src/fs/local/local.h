// The operating system's file system and the per-user directories.
//
// The per-user data directory (default ~/.pellix) and the application-data directory inside it
// (default "hovermantle") are owned here: every data and configuration path of the program is
// derived from PellixDir() / AppDataDir(), never built by hand.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fs/filesystem.h"
#include "fs/local/fsconfig.h"
#include "fs/path.h"
#include "fs/uri.h"

namespace hov::fs::local {

// The local file system for one volume (empty on POSIX systems).
class FS : public FileSystem,
           public DisplayPathFS,
           public FileOpener,
           public LocalFS,
           public NewPathFS,
           public NewPathFromURIFS,
           public RelPathFS,
           public RenamePathFS,
           public URIFromPathFS,
           public WithAppendFile {
 public:
  explicit FS(std::string volume) : volume_(std::move(volume)) {}
  const std::string& volume() const { return volume_; }

  // The operating system's path of p: "/" for ".", volume + "/" + p otherwise. Aborts on "".
  std::string AbsPath(std::string_view p) const;

  Result<Path> AppDataDir() const override;
  Result<Path> PellixDir() const override;
  Error MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const override;
  Result<std::vector<DirEntry>> ReadDir(const Context& ctx, std::string_view path) const override;
  Result<std::string> ReadFile(const Context& ctx, std::string_view path) const override;
  Error Remove(const Context& ctx, std::string_view path) const override;
  Error RemoveAll(const Context& ctx, std::string_view path) const override;
  Error Rename(const Context& ctx, std::string_view old_path,
               std::string_view new_path) const override;
  Result<FileInfo> Stat(const Context& ctx, std::string_view path) const override;
  std::string URISchemePrefix() const override { return "file://"; }
  Error WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                  FileMode mode) const override;

  std::string DisplayPath(std::string_view path) const override;
  Result<ReadCloserPtr> Open(const Context& ctx, std::string_view path) const override;
  Result<std::string> LocalPath(std::string_view path,
                                std::span<const LocalPathExemption> exemptions) const override;
  Result<Path> NewPath(std::string_view absolute_path) const override;
  Result<Path> NewPathFromURI(std::string_view uri) const override;
  Result<fs::RelativePath> RelativePath(const Path& base, const Path& target) const override;
  Error RenamePath(const Context& ctx, const Path& old_path, const Path& new_path) const override;
  fs::Uri URIFromPath(std::string_view path) const override;
  Error AppendFile(const Context& ctx, std::string_view path, std::string_view data,
                   FileMode mode) const override;

 private:
  std::string volume_;
};

// A new local file system; "invalid volume name: %s" when the volume has "\" or ends with "/".
Result<std::shared_ptr<FS>> NewOsFS(std::string_view volume);
// NewOsFS wrapped by WithFSConfig.
Result<FileSystemPtr> NewOsFSWithConfig(std::string_view volume, const FSConfig& config);
// The empty volume with the current settings; aborts on failure.
FileSystemPtr NewFS();

// A Path for an absolute OS path ("" gives the zero Path) on a new file system for its volume.
Result<Path> LocalPath(std::string_view absolute_path);

// $HOME.
Result<Path> HomeDir();
// The per-user configuration directory: $XDG_CONFIG_HOME when set and not empty (it must be
// absolute), else "$HOME/.config".
Result<Path> UserConfigDir();
// $TMPDIR, or "/tmp" when unset, empty or not absolute.
Path TempDir();

// The per-user data directory: the value set once at start-up, else ~/.pellix (computed on
// every call).
Result<Path> PellixDir();
// Sets the per-user data directory once (absolute path or URI on fs, else relative to home);
// a second call aborts. The empty text counts as not set.
void SetPellixDir(std::string_view dir, const FileSystemPtr& fs);
// The application-data directory: below PellixDir(), "hovermantle" unless set.
Result<Path> AppDataDir();
// Sets the application-data relative directory once; a second call aborts.
void SetAppDataRelDir(std::string_view rel_dir);
// Returns both directories to unset.
void ResetDirectories();

Result<Path> HomeRelToAbsPath(const RelativePath& rel);
Result<Path> PellixRelToAbsPath(const RelativePath& rel,
                                const FileSystem& fs);

}  // namespace hov::fs::local
