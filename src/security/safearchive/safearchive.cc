#include "security/safearchive/safearchive.h"

#include <utility>

#include "absl/container/flat_hash_set.h"
#include "re2/re2.h"
#include "utf8proc.h"

namespace hov::safearchive {
namespace {

// Unicode lower case, byte for byte where the text is not valid UTF-8.
std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    p += n;
    left -= n;
  }
  return out;
}

constexpr zip::FileMode kSpecialFileBits = zip::kModeDevice | zip::kModeNamedPipe |
                                           zip::kModeSocket | zip::kModeCharDevice |
                                           zip::kModeIrregular;
constexpr zip::FileMode kSpecialModeBits = zip::kModeSetuid | zip::kModeSetgid |
                                           zip::kModeSticky | zip::kModeAppend |
                                           zip::kModeExclusive | zip::kModeTemporary;

}  // namespace

std::string SanitizePath(std::string_view name) {
  // Clean as a rooted path: ".." can never climb above the root, so nothing escapes.
  std::vector<std::string_view> kept;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view elem = name.substr(start, end - start);
    if (elem.empty() || elem == ".") {
      // dropped
    } else if (elem == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(elem);
    }
    start = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(kept[i]);
  }
  if (!out.empty() && !name.empty() && (name.back() == '/' || name.back() == '\\')) {
    out.push_back('/');
  }
  return out;
}

bool HasWindowsShortFilenames(std::string_view path) {
  // Separators cannot take part in a match, so testing the whole path tests every component.
  static const RE2& short_name = *new RE2(R"(~\d+\.?)");
  return RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), short_name);
}

std::vector<zip::File> FilterFiles(const std::vector<zip::File>& files, SecurityMode mode) {
  std::vector<zip::File> out;
  out.reserve(files.size());
  absl::flat_hash_set<std::string> links;
  for (const zip::File& original : files) {
    zip::File f = original;
    if (mode & ModeSanitizeNames) f.Name = SanitizePath(f.Name);
    if ((mode & ModeSkipShortNames) && HasWindowsShortFilenames(f.Name)) continue;
    if (mode & ModeBlockLinkedPaths) {
      // Runs on the cleaned path even when names are kept as they are.
      std::string p = SanitizePath(f.Name);
      if (!p.empty() && p.back() == '/') p.pop_back();
      if (mode & ModeFoldCaseForLinks) p = ToLower(p);
      bool through_link = false;
      for (size_t pos = 0;; ++pos) {
        pos = p.find('/', pos);
        std::string_view prefix(p.data(), pos == std::string::npos ? p.size() : pos);
        if (links.contains(absl::string_view(prefix.data(), prefix.size()))) {
          through_link = true;
          break;
        }
        if (pos == std::string::npos) break;
      }
      if (through_link) continue;
      if (f.Mode() & zip::kModeSymlink) links.insert(std::move(p));
    }
    if ((mode & ModeSkipSpecialFiles) && (f.Mode() & kSpecialFileBits)) continue;
    if (mode & ModeClearSpecialBits) f.SetMode(f.Mode() & ~kSpecialModeBits);
    out.push_back(std::move(f));
  }
  return out;
}

Reader::Reader(std::unique_ptr<zip::Reader> reader)
    : reader_(std::move(reader)), original_files_(reader_->Files()) {
  reader_->SetFiles(FilterFiles(original_files_, security_mode_));
}

Reader::Reader(std::unique_ptr<zip::ReadCloser> rc) : Reader(std::unique_ptr<zip::Reader>(rc.get())) {
  closer_ = rc.release();
}

void Reader::SetSecurityMode(SecurityMode mode) {
  reader_->SetFiles(FilterFiles(original_files_, mode));
  security_mode_ = mode;
}

ReadCloser::ReadCloser(std::unique_ptr<zip::ReadCloser> rc) : Reader(std::move(rc)) {}

Error ReadCloser::Close() {
  original_files_.clear();
  return closer_->Close();
}

Result<std::unique_ptr<ReadCloser>> OpenReader(std::string_view path) {
  HOV_ASSIGN_OR_RETURN(auto rc, zip::OpenReader(path));
  return std::unique_ptr<ReadCloser>(new ReadCloser(std::move(rc)));
}

Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<zip::ReaderAt> r, int64_t size) {
  HOV_ASSIGN_OR_RETURN(auto zr, zip::NewReader(std::move(r), size));
  return std::unique_ptr<Reader>(new Reader(std::move(zr)));
}

}  // namespace hov::safearchive
