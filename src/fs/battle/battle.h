// A file system that sends every path into a clone of the user's workspace.
//
// In battle mode one prompt runs several times, each run in its own clone. The run's agent keeps
// naming paths of the user's workspace; BattleModeFS rewrites each path text handed to the
// wrapped file system with `replace`, so reads and writes land in the clone. Paths on it keep the
// unrewritten text, so display texts, URIs and relative paths (served by the wrapped file system
// through Unwrap) still show the user's workspace.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fs/filesystem.h"
#include "fs/path.h"

namespace hov::fs {

// Maps a path text of the user's workspace to the clone's. Called from every task of the run.
using PathReplaceFn = std::function<std::string(std::string_view path)>;

class BattleModeFS final : public FileSystem,
                           public WrapperFS,
                           public FileOpener,
                           public StatReader,
                           public LocalFS,
                           public NewPathFS,
                           public NewPathFromURIFS,
                           public MultiStatter,
                           public MultiFileReader,
                           public RecursiveFileFinder,
                           public std::enable_shared_from_this<BattleModeFS> {
 public:
  // Use NewBattleModeFS: Paths made by the wrapper refer to it through shared ownership.
  BattleModeFS(FileSystemPtr wrapped, PathReplaceFn replace)
      : wrapped_(std::move(wrapped)), replace_(std::move(replace)) {}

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
  std::string URISchemePrefix() const override { return wrapped_->URISchemePrefix(); }
  Error WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                  FileMode mode) const override;

  FileSystemPtr Unwrap() const override { return wrapped_; }

  Result<ReadCloserPtr> Open(const Context& ctx, std::string_view path) const override;
  Result<StatAndReadResult> StatAndRead(const Context& ctx, std::string_view path,
                                        int64_t limit) const override;
  Result<std::string> LocalPath(std::string_view path,
                                std::span<const LocalPathExemption> exemptions) const override;
  Result<Path> NewPath(std::string_view absolute_path) const override;
  Result<Path> NewPathFromURI(std::string_view uri) const override;
  Result<std::vector<StatResult>> StatMulti(const Context& ctx,
                                            std::span<const std::string> paths) const override;
  Result<std::vector<ReadFileResult>> ReadFiles(const Context& ctx,
                                                std::span<const std::string> paths) const override;
  Result<std::vector<FindFilesResult>> FindFiles(const Context& ctx,
                                                 std::span<const std::string> roots,
                                                 std::string_view pattern,
                                                 int limit) const override;

 private:
  // r(p): the path the wrapped file system is asked about.
  std::string R(std::string_view path) const {
    return replace_ ? replace_(path) : std::string(path);
  }
  std::vector<std::string> RAll(std::span<const std::string> paths) const;
  // The same path text on this wrapper, so later operations on it are rewritten too.
  Result<Path> Adopt(Result<Path> p) const;

  FileSystemPtr wrapped_;
  PathReplaceFn replace_;  // null: no rewriting
};

// Wraps fs; replace may be null (then every operation behaves as on fs).
std::shared_ptr<BattleModeFS> NewBattleModeFS(FileSystemPtr fs, PathReplaceFn replace);

}  // namespace hov::fs
