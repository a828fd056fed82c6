// A safe view of zip archives that come from outside (plugin and marketplace packages, uploaded
// bundles): entry names are cleaned so they stay below the extraction directory, and entries that
// would be written through a symbolic link planted earlier in the same archive are dropped.
//
// Nothing here rejects an archive or produces an error of its own: unsafe entries get cleaned
// names or are left out of the entry list. The mode can be changed after opening; the archive's
// own list is kept unchanged so every change filters afresh.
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
// Drops every entry whose path runs through, or equals, a symbolic-link entry kept earlier.
inline constexpr SecurityMode ModeBlockLinkedPaths = 1;
// Drops device, named-pipe, socket, character-device and irregular entries.
inline constexpr SecurityMode ModeSkipSpecialFiles = 2;
// Clears set-user-id, set-group-id, sticky, append-only, exclusive-use and temporary bits.
inline constexpr SecurityMode ModeClearSpecialBits = 4;
// Replaces every entry's name by SanitizePath of it.
inline constexpr SecurityMode ModeSanitizeNames = 8;
// Compares paths for ModeBlockLinkedPaths in lower case.
inline constexpr SecurityMode ModeFoldCaseForLinks = 16;
// Drops entries with a component that looks like a Windows short (8.3) file name.
inline constexpr SecurityMode ModeSkipShortNames = 32;
inline constexpr SecurityMode kDefaultMode = ModeSanitizeNames | ModeBlockLinkedPaths;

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
  // before other threads read the archive.
  void SetSecurityMode(SecurityMode mode);
  SecurityMode GetSecurityMode() const { return security_mode_; }

 protected:
  friend Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<zip::ReaderAt> r,
                                                   int64_t size);
  friend class ReadCloser;
  explicit Reader(std::unique_ptr<zip::Reader> reader);
  // For ReadCloser: the archive file's reader, kept also as the closer.
  explicit Reader(std::unique_ptr<zip::ReadCloser> rc);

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
  friend Result<std::unique_ptr<ReadCloser>> OpenReader(std::string_view path);
  explicit ReadCloser(std::unique_ptr<zip::ReadCloser> rc);
};

// Opens an archive file in the default mode; the reader's error unchanged on failure.
Result<std::unique_ptr<ReadCloser>> OpenReader(std::string_view path);
// Reads an archive from a random-access source of `size` bytes, in the default mode.
Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<zip::ReaderAt> r, int64_t size);

// The entry name cleaned so that it stays below the extraction directory: backslashes become
// "/", the path is cleaned lexically as if rooted ("..", ".", repeated separators), the root is
// dropped, and a trailing separator of the original survives.
std::string SanitizePath(std::string_view name);

// Whether a component of the path holds "~" followed by a digit, as Windows short names do.
bool HasWindowsShortFilenames(std::string_view path);

// The filtering of one entry list with a mode (exposed for callers holding their own lists).
std::vector<zip::File> FilterFiles(const std::vector<zip::File>& files, SecurityMode mode);

}  // namespace hov::safearchive
