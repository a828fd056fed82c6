// A safe view of zip archives that come from outside (plugin and marketplace packages, uploaded
// bundles): entry names are cleaned so they stay below the extraction directory, entries that
// would be written through a symbolic link planted earlier in the same archive are dropped, and
// so are links whose targets leave the extraction directory.
//
// Unsafe entries get cleaned names or are left out of the entry list. Two things refuse the
// archive instead: resource bounds (Limits: entry count, expanded size, compression ratio,
// entries sharing their data), and names that clean to nothing or to the name of another entry,
// so that a scanner of the listed entries and an extractor cannot see different files. The mode
// can be changed after opening; the archive's own list is kept unchanged so every change
// filters afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"
#include "base/zip/zip.h"

namespace hov::safearchive {

using SecurityMode = uint32_t;
// Drops every entry whose path runs through, or equals, a symbolic-link entry kept earlier, and
// every link whose target leaves the archive's root (absolute, climbing above it with "..", or
// doing so through other links of the archive).
inline constexpr SecurityMode ModeBlockLinkedPaths = 1;
// Drops device, named-pipe, socket, character-device and irregular entries.
inline constexpr SecurityMode ModeSkipSpecialFiles = 2;
// Clears set-user-id, set-group-id, sticky, append-only, exclusive-use and temporary bits.
inline constexpr SecurityMode ModeClearSpecialBits = 4;
// Replaces every entry's name by SanitizePath of it.
inline constexpr SecurityMode ModeSanitizeNames = 8;
// Compares paths for ModeBlockLinkedPaths and for duplicate names in lower case, as a
// case-insensitive file system would merge them.
inline constexpr SecurityMode ModeFoldCaseForLinks = 16;
// Drops entries with a component that looks like a Windows short (8.3) file name.
inline constexpr SecurityMode ModeSkipShortNames = 32;
inline constexpr SecurityMode kDefaultMode =
    ModeSanitizeNames | ModeBlockLinkedPaths | ModeFoldCaseForLinks;

// Resource bounds checked when an archive is opened, on the archive's own entry list (whatever
// the mode). Each entry's contents are also held to the size its header declares when read, so
// the declared sizes bound what reading every entry can produce.
struct Limits {
  // Checked on the archive's end record before its directory is read.
  uint64_t max_entries = 100'000;
  // The sum of the entries' declared sizes.
  uint64_t max_total_size = uint64_t{1} << 30;
  // Declared size over compressed size, for entries declared larger than ratio_floor (small
  // entries may compress as well as they like: they cannot expand to much).
  uint64_t max_ratio = 100;
  uint64_t ratio_floor = uint64_t{1} << 20;
};

// The longest link target read from an archive (the kernel's PATH_MAX); longer ones are dropped.
inline constexpr size_t kMaxLinkTarget = 4096;

// The archive reader's own errors, the same values under this module's name.
inline constexpr ErrorRef ErrFormat = zip::ErrFormat;
inline constexpr ErrorRef ErrAlgorithm = zip::ErrAlgorithm;
inline constexpr ErrorRef ErrChecksum = zip::ErrChecksum;

class Reader {
 public:
  // The filtered entries, under their cleaned names when ModeSanitizeNames is set.
  const std::vector<zip::File>& Files() const { return reader_->Files(); }
  const std::string& Comment() const { return reader_->Comment(); }
  // Opens a listed (filtered) entry by its listed name.
  Result<std::unique_ptr<zip::FileReader>> Open(std::string_view name) const {
    return reader_->Open(name);
  }

  // Filters the archive's own entry list again with `mode`. Not synchronised: set the mode
  // before other threads read the archive. On an error (see FilterFiles) the list and the
  // mode stay as they were.
  Error SetSecurityMode(SecurityMode mode);
  SecurityMode GetSecurityMode() const { return security_mode_; }

 protected:
  friend Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<zip::ReaderAt> r,
                                                   int64_t size, const Limits& limits);
  friend class ReadCloser;
  explicit Reader(std::unique_ptr<zip::Reader> reader);
  // For ReadCloser: the archive file's reader, kept also as the closer.
  explicit Reader(std::unique_ptr<zip::ReadCloser> rc);
  // Checks the limits and filters with the default mode.
  Error Init(const Limits& limits);

  std::unique_ptr<zip::Reader> reader_;
  std::vector<zip::File> original_files_;
  SecurityMode security_mode_ = kDefaultMode;
  zip::ReadCloser* closer_ = nullptr;  // the same object as reader_ when opened from a file
};

class ReadCloser : public Reader {
 public:
  // Forgets the entries and closes the archive file.
  Error Close();

 private:
  friend Result<std::unique_ptr<ReadCloser>> OpenReader(std::string_view path,
                                                        const Limits& limits);
  explicit ReadCloser(std::unique_ptr<zip::ReadCloser> rc);
};

// Opens an archive file in the default mode; the reader's error unchanged on failure, an error
// wrapping ErrFormat when a limit is exceeded or the names are refused.
Result<std::unique_ptr<ReadCloser>> OpenReader(std::string_view path, const Limits& limits = {});
// Reads an archive from a random-access source of `size` bytes, in the default mode.
Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<zip::ReaderAt> r, int64_t size,
                                          const Limits& limits = {});

// The entry name cleaned so that it stays below the extraction directory: backslashes become
// "/", the path is cleaned lexically as if rooted ("..", ".", repeated separators), the root is
// dropped, and a trailing separator of the original survives.
std::string SanitizePath(std::string_view name);

// Whether a component of the path holds "~" followed by a digit, as Windows short names do.
bool HasWindowsShortFilenames(std::string_view path);

// The filtering of one entry list with a mode (exposed for callers holding their own lists).
// With ModeSanitizeNames or ModeBlockLinkedPaths, a name that cleans to nothing, or to the same
// path as another entry's (ignoring a trailing "/", and case under ModeFoldCaseForLinks), is
// an error wrapping ErrFormat. Link targets are read from the entries' archive.
Result<std::vector<zip::File>> FilterFiles(const std::vector<zip::File>& files,
                                           SecurityMode mode);

}  // namespace hov::safearchive
