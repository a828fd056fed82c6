// File information, directory entries and the per-path result records of batched operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/time/time.h"
#include "base/errors/errors.h"

namespace hov::fs {

// A 32-bit mode word: permission bits in the low nine bits, type and special flags above them.
using FileMode = uint32_t;
inline constexpr FileMode ModeDir = 1u << 31;
inline constexpr FileMode ModeAppend = 1u << 30;
inline constexpr FileMode ModeExclusive = 1u << 29;
inline constexpr FileMode ModeTemporary = 1u << 28;
inline constexpr FileMode ModeSymlink = 1u << 27;
inline constexpr FileMode ModeDevice = 1u << 26;
inline constexpr FileMode ModeNamedPipe = 1u << 25;
inline constexpr FileMode ModeSocket = 1u << 24;
inline constexpr FileMode ModeSetuid = 1u << 23;
inline constexpr FileMode ModeSetgid = 1u << 22;
inline constexpr FileMode ModeCharDevice = 1u << 21;
inline constexpr FileMode ModeSticky = 1u << 20;
inline constexpr FileMode ModeIrregular = 1u << 19;
// The type flags: a file is regular when none of them is set.
inline constexpr FileMode ModeType = ModeDir | ModeSymlink | ModeNamedPipe | ModeSocket |
                                     ModeDevice | ModeCharDevice | ModeIrregular;
inline constexpr FileMode ModePerm = 0777;

// The mode word of a stat(2) st_mode value.
FileMode ModeFromStat(uint32_t st_mode);

// What stat tells about one file.
struct FileInfo {
  std::string name;  // last element of the path
  int64_t size = 0;
  FileMode mode = 0;
  absl::Time mod_time;

  bool IsDir() const { return (mode & ModeDir) != 0; }
  bool IsRegular() const { return (mode & ModeType) == 0; }
  FileMode Type() const { return mode & ModeType; }
  FileMode Perm() const { return mode & ModePerm; }
};

// Where a directory entry's full information comes from when it was not read with the listing
// (one source is shared by all entries of one listing).
class DirEntryInfoSource {
 public:
  virtual ~DirEntryInfoSource() = default;
  // Information of the entry `name` of the listed directory, not following symbolic links.
  virtual Result<FileInfo> Info(std::string_view name) const = 0;
};

// One entry of a directory listing: name, type flags and a way to obtain its information.
class DirEntry {
 public:
  DirEntry() = default;
  // An entry whose information is already known.
  explicit DirEntry(FileInfo info)
      : name_(info.name), type_(info.Type()), info_(std::move(info)) {}
  // An entry whose information is read on demand from `source`.
  DirEntry(std::string name, FileMode type, std::shared_ptr<const DirEntryInfoSource> source)
      : name_(std::move(name)), type_(type & ModeType), source_(std::move(source)) {}

  const std::string& Name() const { return name_; }
  bool IsDir() const { return (type_ & ModeDir) != 0; }
  FileMode Type() const { return type_; }
  Result<FileInfo> Info() const {
    if (info_) return *info_;
    if (source_) return source_->Info(name_);
    return Error(ErrNotExist);
  }

 private:
  std::string name_;
  FileMode type_ = 0;
  std::optional<FileInfo> info_;
  std::shared_ptr<const DirEntryInfoSource> source_;
};

// Result of StatAndRead: the information, the bytes (empty when not read) and whether the file
// was over the size limit.
struct StatAndReadResult {
  FileInfo info;
  std::string data;
  bool too_large = false;
};

struct StatResult {
  std::optional<FileInfo> Info;  // absent on failure
  Error Err;
};

struct ReadFileResult {
  std::string Data;
  Error Err;
};

struct FindFilesResult {
  std::vector<std::string> Paths;  // path texts found below one root
  Error Err;
};

}  // namespace hov::fs
