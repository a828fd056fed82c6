// URIs, relative paths and volumes.
//
// URIs are compared as text everywhere (URI trees are keyed by them), so escaping and the input
// normalisations below are fixed: a path put into a URI keeps letters, digits and
// "-_.~$&+,/:;=@", every other byte becomes %XX with upper-case hex digits.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/errors.h"
#include "fs/filesystem.h"

namespace hov::fs {

// A URI text. The zero Uri has the empty text.
class Uri {
 public:
  Uri() = default;
  explicit Uri(std::string uri) : uri_(std::move(uri)) {}

  const std::string& String() const { return uri_; }
  // DisplayURI of the text, or the text itself when that fails.
  std::string DisplayString() const;
  // Equal under Unicode simple case folding.
  bool EqualsIgnoreCase(const Uri& other) const;
  bool IsZero() const { return uri_.empty(); }

  friend bool operator==(const Uri& a, const Uri& b) { return a.uri_ == b.uri_; }

 private:
  std::string uri_;
};
void FormatValue(strfmt::State& s, const Uri& u, char verb);

// A "/"-separated, cleaned, relative path. The zero value has the empty text; "." is a place
// relative to itself; a value may begin with ".." (it then leaves its base, see IsLocal).
class RelativePath {
 public:
  RelativePath() = default;

  bool IsZero() const { return rel_path_.empty(); }
  const std::string& String() const { return rel_path_; }
  // The components; none for the empty text and for ".".
  std::vector<std::string> GetPathComponents() const;
  // Neither ".." nor beginning with "../" (the empty text is local).
  bool IsLocal() const;
  // Whether other lies at or below this path.
  Result<bool> Contains(const RelativePath& other) const;
  // This path and the elements joined and cleaned; leading ".." stay.
  RelativePath Join(std::initializer_list<std::string_view> elems) const;
  RelativePath Join(std::span<const std::string> elems) const;
  std::string Ext() const;
  RelativePath Dir() const;

  friend bool operator==(const RelativePath& a, const RelativePath& b) {
    return a.rel_path_ == b.rel_path_;
  }

  // For code of this module that has already cleaned the text.
  static RelativePath FromCleaned(std::string cleaned) {
    RelativePath r;
    r.rel_path_ = std::move(cleaned);
    return r;
  }

 private:
  std::string rel_path_;
};
void FormatValue(strfmt::State& s, const RelativePath& r, char verb);

// "" gives the zero value; absolute texts give "must not be absolute: %s"; "\" becomes "/".
Result<RelativePath> NewRelativePath(std::string_view text);

// A parsed URI (scheme lower-cased, path unescaped).
struct ParsedURI {
  std::string scheme;
  std::string opaque;    // text after "scheme:" when it does not begin with "/"
  std::string user;      // user info without "@", escaped form
  bool has_user = false;
  std::string host;
  std::string path;      // unescaped
  std::string raw_path;  // the escaped form as written, when it differs from the default
  bool omit_host = false;
  bool force_query = false;
  std::string raw_query;
  std::string fragment;  // unescaped
  std::string raw_fragment;

  // The path as it appears in the URI text.
  std::string EscapedPath() const;
  // The URI text rebuilt from its parts.
  std::string String() const;
};

// Splits a URI text into its parts; the error (`parse "<text>": <reason>`) is safe for reports.
// No input normalisation: see NormalizeURIInput.
Result<ParsedURI> ParseURI(std::string_view text);

// "file://wsl%24/" at the start becomes "file://wsl$/"; then every "%2B" becomes "+".
std::string NormalizeURIInput(std::string_view text);

// Path escaping for URIs.
std::string EscapeURIPath(std::string_view path);

// The URI text of a path on a file system without URIFromPathFS.
std::string ComputeURI(const FileSystem& fs, std::string_view path);

// Whether a file URI's path starts with a drive ("/C:/x"). An escaped colon ("/C%3A/x") names
// a file below "/" on a system without drives.
bool IsDriveURIPath(const ParsedURI& u);

// The URI text with its path part unescaped; "unexpected uri format %s" for URIs with a query
// or a fragment.
Result<std::string> UnescapeURL(const ParsedURI& u);

// Display text of a URI: file:///home/u/a gives /home/u/a, file:///C:/x gives C:\x.
Result<std::string> DisplayURI(std::string_view text);
// The form in which a log file's location is shown; never fails.
std::string FormatLogURI(std::string_view text);
// DisplayURI with symbolic links resolved as far as the path exists (resolveSymlinkInternal); the
// unresolved text when resolution fails (a link loop, an unreadable link).
Result<std::string> ResolveURI(std::string_view text);

// A Path on fs from a URI (input normalisation first).
Result<Path> PathFromURIStringAndFS(std::string_view text, const FileSystemPtr& fs);
// Same for a URI this system produced: the zero Uri gives the zero Path; failure aborts.
Path PathFromURIAndFS(const Uri& uri, const FileSystemPtr& fs);
// The common way to make a Path from outside input: an own URI, else an absolute path.
Result<Path> AbsolutePath(std::string_view text, const FileSystemPtr& fs);
// Whether text is a URI of fs.
bool IsOwnURI(std::string_view text, const FileSystem& fs);

// Volume and cleaned path of an absolute OS path; the path never leaves its volume.
struct VolumeAndPath {
  std::string volume;
  std::string path;
};
Result<VolumeAndPath> ParseAbsolutePath(std::string_view text);
// Length of the volume of text, whether it is absolute, or the UNC/syntax error.
struct VolumeLength {
  size_t length = 0;
  bool absolute = false;
};
Result<VolumeLength> VolumeNameLength(std::string_view text);

// Relative path text from base to target (components compared exactly, or under simple case
// folding when case_insensitive).
std::string ComputeRelativePath(std::string_view base, std::string_view target,
                                bool case_insensitive);

// Relative path from base to target.
Result<RelativePath> Rel(const Path& base, const Path& target);

// Lexical cleaning of a "/"-separated path: "//" become "/", "." dropped, ".." eats the element
// before it (or is dropped after a leading "/"); empty becomes ".".
std::string CleanPath(std::string_view path);

}  // namespace hov::fs
