// Reading zip archives (over libzip).
//
// This is the plain archive reader: it lists entries as the archive holds them and reads their
// contents. Code that writes entries of an archive from outside to disk uses the safe view in
// security/safearchive, which cleans names and drops unsafe entries on top of this reader.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/io/io.h"

namespace hov::zip {

// The three errors of the archive format itself; opening or reading errors of the underlying
// file are path errors as usual.
HOV_SENTINEL_ERROR(ErrFormat, "zip: not a valid zip file");
HOV_SENTINEL_ERROR(ErrAlgorithm, "zip: unsupported compression algorithm");
HOV_SENTINEL_ERROR(ErrChecksum, "zip: checksum error");

// File mode bits in the platform-neutral layout the rest of the program uses for file modes:
// type and special bits at the top, Unix permission bits at the bottom.
using FileMode = uint32_t;
inline constexpr FileMode kModeDir = 1u << 31;
inline constexpr FileMode kModeAppend = 1u << 30;
inline constexpr FileMode kModeExclusive = 1u << 29;
inline constexpr FileMode kModeTemporary = 1u << 28;
inline constexpr FileMode kModeSymlink = 1u << 27;
inline constexpr FileMode kModeDevice = 1u << 26;
inline constexpr FileMode kModeNamedPipe = 1u << 25;
inline constexpr FileMode kModeSocket = 1u << 24;
inline constexpr FileMode kModeSetuid = 1u << 23;
inline constexpr FileMode kModeSetgid = 1u << 22;
inline constexpr FileMode kModeCharDevice = 1u << 21;
inline constexpr FileMode kModeSticky = 1u << 20;
inline constexpr FileMode kModeIrregular = 1u << 19;
inline constexpr FileMode kModePerm = 0777;

// Creator systems of the "version made by" field that decide how ExternalAttrs read.
inline constexpr uint16_t kCreatorFAT = 0;
inline constexpr uint16_t kCreatorUnix = 3;
inline constexpr uint16_t kCreatorNTFS = 11;
inline constexpr uint16_t kCreatorVFAT = 14;
inline constexpr uint16_t kCreatorMacOSX = 19;

// An entry's header. Copies may be changed freely (the safe reader rewrites names and modes);
// reading the contents goes by the entry's position in the archive, not by its name.
struct FileHeader {
  std::string Name;
  std::string Comment;
  uint16_t creator_version = 0;  // high byte: creator system
  uint16_t Method = 0;
  absl::Time Modified;
  uint32_t CRC32 = 0;
  uint64_t compressed_size64 = 0;
  uint64_t uncompressed_size64 = 0;
  uint32_t external_attrs = 0;

  FileMode Mode() const;
  // Records the mode as a Unix mode (the creator becomes Unix).
  void SetMode(FileMode mode);
};

class Archive;  // the open libzip handle, shared by a reader and its entries

// Reads one entry's contents; reading past the end reports ErrEOF, a damaged entry ErrChecksum,
// and contents longer or shorter than the entry's header declares ErrFormat (the checksum alone
// does not bound the length: a forged entry declaring 10 bytes could expand to gigabytes).
using FileReader = io::Reader;

struct File : FileHeader {
  Result<std::unique_ptr<FileReader>> Open() const;
  Result<std::string> ReadAll() const;

  std::shared_ptr<Archive> archive;  // empty for a header not read from an archive
  uint64_t index = 0;                // position in the archive
};

// Random-access source of an archive held elsewhere than in a file.
class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  // Reads up to buf.size() bytes at offset; returns the count (short only at the end).
  virtual Result<size_t> ReadAt(std::span<char> buf, int64_t offset) = 0;
};

// Bounds checked when an archive is opened, before its central directory is read.
struct OpenOptions {
  // An archive whose end record declares more entries is refused (ErrFormat): libzip would
  // otherwise spend about a kilobyte and some microseconds on each before anything is listed.
  uint64_t max_entries = std::numeric_limits<uint64_t>::max();
};

class Reader {
 public:
  Reader() = default;
  // A ReadCloser may be owned and destroyed as a Reader.
  virtual ~Reader() = default;
  Reader(Reader&&) = default;
  Reader& operator=(Reader&&) = default;
  Reader(const Reader&) = default;
  Reader& operator=(const Reader&) = default;

  const std::vector<File>& Files() const { return files_; }
  // Replaces the listed entries (and the index that Open looks names up in).
  void SetFiles(std::vector<File> files);
  // Hands the listed entries over, leaving the list empty.
  std::vector<File> TakeFiles();
  const std::string& Comment() const { return comment_; }
  // The archive's size in bytes.
  int64_t Size() const { return size_; }

  // The first listed entry with that name, opened for reading; a path error wrapping
  // ErrNotExist when no listed entry has it.
  Result<std::unique_ptr<FileReader>> Open(std::string_view name) const;

 protected:
  friend Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<ReaderAt> r, int64_t size,
                                                   const OpenOptions& options);
  friend class ReadCloser;
  Error Init(std::shared_ptr<Archive> archive);

  std::shared_ptr<Archive> archive_;
  std::vector<File> files_;
  absl::flat_hash_map<std::string_view, size_t> index_;  // name -> first position in files_
  std::string comment_;
  int64_t size_ = 0;
};

class ReadCloser : public Reader {
 public:
  // Closes the archive file; entries opened before keep working until they are destroyed.
  // A reader that holds no file answers ErrInvalid.
  Error Close();

 private:
  friend Result<std::unique_ptr<ReadCloser>> OpenReader(std::string_view path,
                                                        const OpenOptions& options);
  std::string path_;
  bool closed_ = false;
};

// Both open with libzip's consistency checks (every local header must agree with the central
// directory).
Result<std::unique_ptr<ReadCloser>> OpenReader(std::string_view path,
                                               const OpenOptions& options = {});
Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<ReaderAt> r, int64_t size,
                                          const OpenOptions& options = {});

// A ReaderAt over bytes held in memory.
std::shared_ptr<ReaderAt> BytesReaderAt(std::string bytes);

}  // namespace hov::zip
