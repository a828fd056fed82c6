// The FileSystem interface, its optional capabilities and capability lookup through wrappers.
//
// A capability is a separate abstract class a file system may also derive from; it is found with
// IsFS/AsFS, which look at the file system and then at every file system it wraps (a wrapper
// derives from WrapperFS). The first match from the outside wins.
//
// Path texts handed to these operations are the `RawPath()` of a Path: "/"-separated, cleaned,
// relative to the file system's root ("." is the root). File systems are immutable and shared by
// all tasks, so every operation is const and thread-safe.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/io/io.h"
#include "fs/errors.h"
#include "fs/file_info.h"

namespace hov::fs {

class Path;
class Uri;
class RelativePath;

using ReadCloserPtr = std::unique_ptr<io::ReadCloser>;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual Result<Path> AppDataDir() const = 0;
  virtual Result<Path> PellixDir() const = 0;
  virtual Error MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const = 0;
  virtual Result<std::vector<DirEntry>> ReadDir(const Context& ctx,
                                                std::string_view path) const = 0;
  virtual Result<std::string> ReadFile(const Context& ctx, std::string_view path) const = 0;
  virtual Error Remove(const Context& ctx, std::string_view path) const = 0;
  virtual Error RemoveAll(const Context& ctx, std::string_view path) const = 0;
  virtual Error Rename(const Context& ctx, std::string_view old_path,
                       std::string_view new_path) const = 0;
  virtual Result<FileInfo> Stat(const Context& ctx, std::string_view path) const = 0;
  // The text every URI of this file system begins with ("file://" for the local one).
  virtual std::string URISchemePrefix() const = 0;
  virtual Error WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                          FileMode mode) const = 0;
};

using FileSystemPtr = std::shared_ptr<FileSystem>;

// A decorator: a file system that wraps another one.
class WrapperFS {
 public:
  virtual ~WrapperFS() = default;
  virtual FileSystemPtr Unwrap() const = 0;
};

// ---- Capabilities (each is used together with FileSystem) ----

// Passing one to LocalPath exempts the call from the development setting that makes some paths
// pretend not to be local.
struct LocalPathExemption {};

class DisplayPathFS {
 public:
  virtual ~DisplayPathFS() = default;
  virtual std::string DisplayPath(std::string_view path) const = 0;
};

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  virtual Result<ReadCloserPtr> Open(const Context& ctx, std::string_view path) const = 0;
};

class LocalFS {
 public:
  virtual ~LocalFS() = default;
  virtual Result<std::string> LocalPath(
      std::string_view path, std::span<const LocalPathExemption> exemptions = {}) const = 0;
};

class MultiFileReader {
 public:
  virtual ~MultiFileReader() = default;
  virtual Result<std::vector<ReadFileResult>> ReadFiles(
      const Context& ctx, std::span<const std::string> paths) const = 0;
};

class MultiStatter {
 public:
  virtual ~MultiStatter() = default;
  virtual Result<std::vector<StatResult>> StatMulti(const Context& ctx,
                                                    std::span<const std::string> paths) const = 0;
};

class NewPathFS {
 public:
  virtual ~NewPathFS() = default;
  virtual Result<Path> NewPath(std::string_view absolute_path) const = 0;
};

class NewPathFromURIFS {
 public:
  virtual ~NewPathFromURIFS() = default;
  virtual Result<Path> NewPathFromURI(std::string_view uri) const = 0;
};

class RecursiveFileFinder {
 public:
  virtual ~RecursiveFileFinder() = default;
  virtual Result<std::vector<FindFilesResult>> FindFiles(const Context& ctx,
                                                         std::span<const std::string> roots,
                                                         std::string_view pattern,
                                                         int limit) const = 0;
};

class RelPathFS {
 public:
  virtual ~RelPathFS() = default;
  virtual Result<fs::RelativePath> RelativePath(const Path& base, const Path& target) const = 0;
};

class RenamePathFS {
 public:
  virtual ~RenamePathFS() = default;
  virtual Error RenamePath(const Context& ctx, const Path& old_path,
                           const Path& new_path) const = 0;
};

class SizedFileReader {
 public:
  virtual ~SizedFileReader() = default;
  virtual Result<std::string> ReadFileWithSize(const Context& ctx, std::string_view path,
                                               int64_t size) const = 0;
};

class StatReader {
 public:
  virtual ~StatReader() = default;
  // A negative limit means no limit.
  virtual Result<StatAndReadResult> StatAndRead(const Context& ctx, std::string_view path,
                                                int64_t limit) const = 0;
};

class URIFromPathFS {
 public:
  virtual ~URIFromPathFS() = default;
  virtual fs::Uri URIFromPath(std::string_view path) const = 0;
};

class WithAppendFile {
 public:
  virtual ~WithAppendFile() = default;
  virtual Error AppendFile(const Context& ctx, std::string_view path, std::string_view data,
                           FileMode mode) const = 0;
};

// Marker: the file system's URIs carry the path directly behind the scheme prefix, without "/".
class NoAbsoluteRootFS {
 public:
  virtual ~NoAbsoluteRootFS() = default;
  virtual void NoAbsoluteRootMarker() const = 0;
};

// ---- Capability lookup ----

// The first file system, from `fs` inwards through wrappers, that is a T (a capability or a
// concrete file-system type); nullptr when none. The pointer lives as long as `fs`.
template <class T>
const T* AsFS(const FileSystem* fs) {
  while (fs != nullptr) {
    if (auto* t = dynamic_cast<const T*>(fs)) return t;
    auto* w = dynamic_cast<const WrapperFS*>(fs);
    if (w == nullptr) return nullptr;
    fs = w->Unwrap().get();  // the wrapper keeps its base alive
  }
  return nullptr;
}
template <class T>
const T* AsFS(const FileSystemPtr& fs) {
  return AsFS<T>(fs.get());
}
// Same as AsFS, sharing ownership of the outermost file system (which keeps the match alive).
template <class T>
std::shared_ptr<const T> AsFSShared(const FileSystemPtr& fs) {
  const T* t = AsFS<T>(fs.get());
  if (t == nullptr) return nullptr;
  return std::shared_ptr<const T>(fs, t);
}

// Whether the file system or any file system it wraps is a T.
template <class T>
bool IsFS(const FileSystem* fs) {
  return AsFS<T>(fs) != nullptr;
}
template <class T>
bool IsFS(const FileSystemPtr& fs) {
  return AsFS<T>(fs.get()) != nullptr;
}

// The innermost file system: Unwrap repeated while there is a wrapper with a non-null base.
FileSystemPtr UnwrapAllFS(const FileSystemPtr& fs);

// Streams a file: the file system's own FileOpener (not looked up through wrappers), else a
// stream over ReadFile's bytes whose Close does nothing.
Result<ReadCloserPtr> Open(const Context& ctx, const FileSystem& fs, std::string_view path);

// Stat and read in one call; never reads a file over the limit (negative: no limit).
Result<StatAndReadResult> StatAndRead(const Context& ctx, const FileSystem& fs,
                                      std::string_view path, int64_t limit);

// A reader over bytes it owns; Close does nothing.
ReadCloserPtr NewBytesReadCloser(std::string data);

}  // namespace hov::fs
