#include "security/safearchive/safearchive.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "re2/re2.h"
#include "security/safearchive/links.h"

namespace hov::safearchive {
namespace {

// The path an entry stands for when names are compared: cleaned, without a trailing "/", in
// lower case when folding.
std::string PathKey(std::string_view name, bool fold) {
  std::string p = SanitizePath(name);
  if (!p.empty() && p.back() == '/') p.pop_back();
  return fold ? FoldCase(p) : p;
}

// A link entry's target, or nullopt when it is longer than kMaxLinkTarget or unreadable.
std::optional<std::string> ReadLinkTarget(const zip::File& f) {
  if (f.uncompressed_size64 > kMaxLinkTarget) return std::nullopt;
  auto r = f.Open();
  if (!r.ok()) return std::nullopt;
  std::string target;
  char buf[512];
  for (;;) {
    auto n = (*r)->Read(buf);
    if (!n.ok()) {
      if (Is(n.error(), ErrEOF)) return target;
      return std::nullopt;
    }
    target.append(buf, *n);
    if (target.size() > kMaxLinkTarget) return std::nullopt;
  }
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

Result<std::vector<zip::File>> FilterFiles(const std::vector<zip::File>& files,
                                           SecurityMode mode) {
  const bool fold = (mode & ModeFoldCaseForLinks) != 0;
  const bool block_links = (mode & ModeBlockLinkedPaths) != 0;
  // Every link entry of the archive with its target, kept or not: a link's target is walked
  // through links that come later in the archive too, since extraction creates them all.
  absl::flat_hash_map<std::string, std::string> link_targets;
  if (block_links) {
    for (const zip::File& f : files) {
      if ((f.Mode() & zip::kModeSymlink) == 0) continue;
      // An unreadable target counts as absolute: the link is dropped.
      link_targets.try_emplace(PathKey(f.Name, fold), ReadLinkTarget(f).value_or("/"));
    }
  }
  auto lookup = [&](std::string_view path) -> std::optional<std::string> {
    auto it = link_targets.find(fold ? FoldCase(path) : std::string(path));
    if (it == link_targets.end()) return std::nullopt;
    return it->second;
  };
  int64_t link_work = kLinkCheckWork;

  std::vector<zip::File> out;
  out.reserve(files.size());
  absl::flat_hash_set<std::string> names;
  absl::flat_hash_set<std::string> links;
  for (const zip::File& original : files) {
    if (mode & (ModeSanitizeNames | ModeBlockLinkedPaths)) {
      std::string key = PathKey(original.Name, fold);
      if (key.empty()) {
        return Errorf("%w: entry %q has no name once cleaned", ErrFormat, original.Name);
      }
      if (!names.insert(std::move(key)).second) {
        return Errorf("%w: entry %q repeats the name of an earlier entry", ErrFormat,
                      original.Name);
      }
    }
    zip::File f = original;
    if (mode & ModeSanitizeNames) f.Name = SanitizePath(f.Name);
    if ((mode & ModeSkipShortNames) && HasWindowsShortFilenames(f.Name)) continue;
    if (block_links) {
      // Runs on the cleaned path even when names are kept as they are.
      std::string p = PathKey(f.Name, false);
      std::string key = fold ? FoldCase(p) : p;
      bool through_link = false;
      for (size_t pos = 0;; ++pos) {
        pos = key.find('/', pos);
        std::string_view prefix(key.data(), pos == std::string::npos ? key.size() : pos);
        if (links.contains(absl::string_view(prefix.data(), prefix.size()))) {
          through_link = true;
          break;
        }
        if (pos == std::string::npos) break;
      }
      if (through_link) continue;
      if (f.Mode() & zip::kModeSymlink) {
        if (!LinkStaysInside(p, *lookup(p), lookup, &link_work)) continue;
        links.insert(std::move(key));
      }
    }
    if ((mode & ModeSkipSpecialFiles) && (f.Mode() & kSpecialFileBits)) continue;
    if (mode & ModeClearSpecialBits) f.SetMode(f.Mode() & ~kSpecialModeBits);
    out.push_back(std::move(f));
  }
  return out;
}

Reader::Reader(std::unique_ptr<zip::Reader> reader)
    : reader_(std::move(reader)), original_files_(reader_->TakeFiles()) {}

Reader::Reader(std::unique_ptr<zip::ReadCloser> rc)
    : Reader(std::unique_ptr<zip::Reader>(rc.get())) {
  closer_ = rc.release();
}

Error Reader::Init(const Limits& limits) {
  if (original_files_.size() > limits.max_entries) {
    return Errorf("%w: the archive holds %d entries, more than the %d allowed", ErrFormat,
                  original_files_.size(), limits.max_entries);
  }
  uint64_t total = 0;
  uint64_t stored = 0;  // the least space the entries' local headers and data take
  for (const zip::File& f : original_files_) {
    const uint64_t size = f.uncompressed_size64;
    if (size > limits.ratio_floor && size / limits.max_ratio > f.compressed_size64) {
      return Errorf("%w: entry %q expands %d bytes to %d, more than %d times", ErrFormat, f.Name,
                    f.compressed_size64, size, limits.max_ratio);
    }
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    if (total > limits.max_total_size) {
      return Errorf("%w: the entries expand to more than the %d bytes allowed", ErrFormat,
                    limits.max_total_size);
    }
    constexpr uint64_t kLocalHeader = 30;
    const uint64_t need = f.compressed_size64 + kLocalHeader + f.Name.size();
    stored = need > UINT64_MAX - stored ? UINT64_MAX : stored + need;
  }
  // Entries that share their compressed data would each expand it again: 20 entries over one
  // deflated gigabyte read back as 20 gigabytes from an archive of one megabyte.
  if (stored > static_cast<uint64_t>(reader_->Size())) {
    return Errorf("%w: the entries' data overlap (they need %d bytes, the archive has %d)",
                  ErrFormat, stored, reader_->Size());
  }
  return SetSecurityMode(kDefaultMode);
}

Error Reader::SetSecurityMode(SecurityMode mode) {
  HOV_ASSIGN_OR_RETURN(std::vector<zip::File> files, FilterFiles(original_files_, mode));
  reader_->SetFiles(std::move(files));
  security_mode_ = mode;
  return Error();
}

ReadCloser::ReadCloser(std::unique_ptr<zip::ReadCloser> rc) : Reader(std::move(rc)) {}

Error ReadCloser::Close() {
  original_files_.clear();
  return closer_->Close();
}

Result<std::unique_ptr<ReadCloser>> OpenReader(std::string_view path, const Limits& limits) {
  zip::OpenOptions options;
  options.max_entries = limits.max_entries;
  HOV_ASSIGN_OR_RETURN(auto rc, zip::OpenReader(path, options));
  auto r = std::unique_ptr<ReadCloser>(new ReadCloser(std::move(rc)));
  HOV_RETURN_IF_ERROR(r->Init(limits));
  return r;
}

Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<zip::ReaderAt> r, int64_t size,
                                          const Limits& limits) {
  zip::OpenOptions options;
  options.max_entries = limits.max_entries;
  HOV_ASSIGN_OR_RETURN(auto zr, zip::NewReader(std::move(r), size, options));
  auto reader = std::unique_ptr<Reader>(new Reader(std::move(zr)));
  HOV_RETURN_IF_ERROR(reader->Init(limits));
  return reader;
}

}  // namespace hov::safearchive
