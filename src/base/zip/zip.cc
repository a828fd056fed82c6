#include "base/zip/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "absl/synchronization/mutex.h"
#include "base/strfmt/strfmt.h"

namespace hov::zip {
namespace {

// Unix st_mode bits as the archive stores them in the high half of ExternalAttrs.
constexpr uint32_t kIFMT = 0xf000, kIFSOCK = 0xc000, kIFLNK = 0xa000, kIFREG = 0x8000,
                   kIFBLK = 0x6000, kIFDIR = 0x4000, kIFCHR = 0x2000, kIFIFO = 0x1000,
                   kISUID = 0x800, kISGID = 0x400, kISVTX = 0x200;
constexpr uint32_t kMsdosDir = 0x10, kMsdosReadOnly = 0x01;

FileMode UnixModeToFileMode(uint32_t m) {
  FileMode mode = m & 0777;
  switch (m & kIFMT) {
    case kIFBLK: mode |= kModeDevice; break;
    case kIFCHR: mode |= kModeDevice | kModeCharDevice; break;
    case kIFDIR: mode |= kModeDir; break;
    case kIFIFO: mode |= kModeNamedPipe; break;
    case kIFLNK: mode |= kModeSymlink; break;
    case kIFSOCK: mode |= kModeSocket; break;
    default: break;  // regular, or a type this layout has no bit for
  }
  if (m & kISGID) mode |= kModeSetgid;
  if (m & kISUID) mode |= kModeSetuid;
  if (m & kISVTX) mode |= kModeSticky;
  return mode;
}

FileMode MsdosModeToFileMode(uint32_t m) {
  FileMode mode = (m & kMsdosDir) ? (kModeDir | 0777) : 0666;
  if (m & kMsdosReadOnly) mode &= ~FileMode{0222};
  return mode;
}

uint32_t FileModeToUnixMode(FileMode mode) {
  uint32_t m;
  constexpr FileMode kType = kModeDir | kModeSymlink | kModeNamedPipe | kModeSocket | kModeDevice |
                             kModeCharDevice | kModeIrregular;
  switch (mode & kType) {
    case kModeDir: m = kIFDIR; break;
    case kModeSymlink: m = kIFLNK; break;
    case kModeNamedPipe: m = kIFIFO; break;
    case kModeSocket: m = kIFSOCK; break;
    case kModeDevice: m = kIFBLK; break;
    case kModeDevice | kModeCharDevice: m = kIFCHR; break;
    default: m = kIFREG; break;
  }
  if (mode & kModeSetuid) m |= kISUID;
  if (mode & kModeSetgid) m |= kISGID;
  if (mode & kModeSticky) m |= kISVTX;
  return m | (mode & 0777);
}

// Maps a libzip error to ours: the archive's own faults become the three sentinels.
Error FromZipError(int code, int sys) {
  switch (code) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
      return ErrFormat;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
      return ErrAlgorithm;
    case ZIP_ER_CRC:
      return ErrChecksum;
    case ZIP_ER_EXISTS:  // opening with consistency checks: two entries have one name
      return Errorf("%w: two entries have the same name", ErrFormat);
    default: {
      zip_error_t ze;
      zip_error_init_with_code(&ze, code);
      std::string text = zip_error_strerror(&ze);
      zip_error_fini(&ze);
      return Errorf("zip: %s", text);
    }
  }
}

Error FromZipError(zip_error_t* ze) {
  return FromZipError(zip_error_code_zip(ze), zip_error_code_system(ze));
}

}  // namespace

FileMode FileHeader::Mode() const {
  FileMode mode = 0;
  switch (creator_version >> 8) {
    case kCreatorUnix:
    case kCreatorMacOSX: mode = UnixModeToFileMode(external_attrs >> 16); break;
    case kCreatorNTFS:
    case kCreatorVFAT:
    case kCreatorFAT: mode = MsdosModeToFileMode(external_attrs); break;
    default: break;
  }
  if (!Name.empty() && Name.back() == '/') mode |= kModeDir;
  return mode;
}

void FileHeader::SetMode(FileMode mode) {
  creator_version = static_cast<uint16_t>((creator_version & 0xff) | (kCreatorUnix << 8));
  external_attrs = FileModeToUnixMode(mode) << 16;
  if (mode & kModeDir) external_attrs |= kMsdosDir;
  if ((mode & 0200) == 0) external_attrs |= kMsdosReadOnly;
}

// libzip handles are not safe for concurrent use; every call on one goes under `mu`.
class Archive {
 public:
  explicit Archive(zip_t* za) : za_(za) {}
  ~Archive() {
    if (za_ != nullptr) zip_discard(za_);
  }

  absl::Mutex mu;
  zip_t* za() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) { return za_; }
  void Discard() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) {
    zip_discard(za_);
    za_ = nullptr;
  }

 private:
  zip_t* za_;
};

namespace {

// Reads an entry's contents and holds them to the length its header declares: libzip checks
// the checksum at the end, which a forged entry can satisfy with any length.
class EntryReader final : public FileReader {
 public:
  EntryReader(std::shared_ptr<Archive> archive, zip_file_t* zf, const FileHeader& header)
      : archive_(std::move(archive)), zf_(zf), name_(header.Name),
        declared_(header.uncompressed_size64), left_(header.uncompressed_size64) {}
  ~EntryReader() override {
    absl::MutexLock lock(&archive_->mu);
    zip_fclose(zf_);
  }

  Result<size_t> Read(std::span<char> buf) override {
    if (buf.empty()) return size_t{0};
    absl::MutexLock lock(&archive_->mu);
    if (archive_->za() == nullptr) return Error(ErrClosed);
    // At the declared end one byte more is asked for, which must not come (and makes libzip
    // reach the end of the data, where it checks the checksum).
    char probe;
    const bool at_end = left_ == 0;
    void* into = at_end ? &probe : buf.data();
    const zip_uint64_t want = at_end ? 1 : std::min<uint64_t>(buf.size(), left_);
    zip_int64_t n = zip_fread(zf_, into, want);
    if (n < 0) return FromZipError(zip_file_get_error(zf_));
    if (at_end) {
      if (n == 0) return Error(ErrEOF);
      return Errorf("%w: entry %q holds more than the %d bytes its header declares", ErrFormat,
                    name_, declared_);
    }
    if (n == 0) {
      return Errorf("%w: entry %q ends after %d of the %d bytes its header declares", ErrFormat,
                    name_, declared_ - left_, declared_);
    }
    left_ -= static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }

 private:
  std::shared_ptr<Archive> archive_;
  zip_file_t* zf_;
  std::string name_;
  uint64_t declared_;
  uint64_t left_;
};

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t Le64(const unsigned char* p) { return Le32(p) | (uint64_t{Le32(p + 4)} << 32); }

// Reads exactly buf.size() bytes at offset; false when they are not all there.
bool ReadFull(ReaderAt& r, std::span<char> buf, int64_t offset) {
  size_t done = 0;
  while (done < buf.size()) {
    auto n = r.ReadAt(buf.subspan(done), offset + static_cast<int64_t>(done));
    if (!n.ok() || *n == 0) return false;
    done += *n;
  }
  return true;
}

// Refuses an archive whose end record (or Zip64 end record) declares more than max_entries
// entries, before libzip reads the directory. Every end-record signature in the tail counts,
// so a second record that libzip might prefer cannot hide a larger count.
Error CheckDeclaredEntries(ReaderAt& r, int64_t size, uint64_t max_entries) {
  if (max_entries == std::numeric_limits<uint64_t>::max()) return Error();
  constexpr int64_t kEndRecord = 22, kMaxComment = 0xffff, kLocator = 20, kEnd64 = 56;
  const int64_t tail_len = std::min<int64_t>(size, kEndRecord + kMaxComment);
  std::string tail(static_cast<size_t>(tail_len), '\0');
  if (!ReadFull(r, tail, size - tail_len)) return Error();  // libzip reports the damage
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  uint64_t declared = 0;
  for (int64_t at = tail_len - kEndRecord; at >= 0; --at) {
    if (std::memcmp(t + at, "PK\x05\x06", 4) != 0) continue;
    uint64_t count = std::max(Le16(t + at + 8), Le16(t + at + 10));
    const int64_t locator = size - tail_len + at - kLocator;
    char loc[kLocator];
    if (locator >= 0 && ReadFull(r, loc, locator) && std::memcmp(loc, "PK\x06\x07", 4) == 0) {
      const uint64_t end64 = Le64(reinterpret_cast<const unsigned char*>(loc) + 8);
      char rec[kEnd64];
      if (end64 <= static_cast<uint64_t>(size - kEnd64) &&
          ReadFull(r, rec, static_cast<int64_t>(end64)) && std::memcmp(rec, "PK\x06\x06", 4) == 0) {
        const auto* e = reinterpret_cast<const unsigned char*>(rec);
        count = std::max({count, Le64(e + 24), Le64(e + 32)});
      }
    }
    declared = std::max(declared, count);
  }
  if (declared > max_entries) {
    return Errorf("%w: the archive declares %d entries, more than the %d allowed", ErrFormat,
                  declared, max_entries);
  }
  return Error();
}

class FdReaderAt final : public ReaderAt {
 public:
  explicit FdReaderAt(int fd) : fd_(fd) {}
  Result<size_t> ReadAt(std::span<char> buf, int64_t offset) override {
    ssize_t n = ::pread(fd_, buf.data(), buf.size(), offset);
    if (n < 0) return Error(Errno(errno));
    return static_cast<size_t>(n);
  }

 private:
  int fd_;
};

// Adapts a ReaderAt to a seekable libzip source.
struct SourceState {
  std::shared_ptr<ReaderAt> r;
  int64_t size = 0;
  int64_t pos = 0;
  zip_error_t error;
};

zip_int64_t SourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* st = static_cast<SourceState*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      st->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (st->pos >= st->size) return 0;
      size_t want = static_cast<size_t>(std::min<uint64_t>(len, st->size - st->pos));
      auto n = st->r->ReadAt(std::span<char>(static_cast<char*>(data), want), st->pos);
      if (!n.ok() && !Is(n.error(), ErrEOF)) {
        zip_error_set(&st->error, ZIP_ER_READ, EIO);
        return -1;
      }
      size_t got = n.ok() ? *n : 0;
      st->pos += static_cast<int64_t>(got);
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* sb = static_cast<zip_stat_t*>(data);
      zip_stat_init(sb);
      sb->size = static_cast<zip_uint64_t>(st->size);
      sb->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&st->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&st->error);
      delete st;
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t pos = zip_source_seek_compute_offset(st->pos, st->size, data, len, &st->error);
      if (pos < 0) return -1;
      st->pos = pos;
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return st->pos;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&st->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

class BytesSource final : public ReaderAt {
 public:
  explicit BytesSource(std::string b) : b_(std::move(b)) {}
  Result<size_t> ReadAt(std::span<char> buf, int64_t off) override {
    if (off < 0) return Errorf("zip: negative offset %d", off);
    if (static_cast<uint64_t>(off) >= b_.size()) return Error(ErrEOF);
    size_t n = std::min(buf.size(), b_.size() - static_cast<size_t>(off));
    std::memcpy(buf.data(), b_.data() + off, n);
    return n;
  }

 private:
  std::string b_;
};

}  // namespace

Result<std::unique_ptr<FileReader>> File::Open() const {
  if (archive == nullptr) return Errorf("zip: %q is not an entry of an open archive", Name);
  absl::MutexLock lock(&archive->mu);
  if (archive->za() == nullptr) return Error(ErrClosed);
  zip_file_t* zf = zip_fopen_index(archive->za(), index, 0);
  if (zf == nullptr) return FromZipError(zip_get_error(archive->za()));
  return std::unique_ptr<FileReader>(new EntryReader(archive, zf, *this));
}

Result<std::string> File::ReadAll() const {
  HOV_ASSIGN_OR_RETURN(auto r, Open());
  std::string out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(uncompressed_size64, 64 << 20)));
  char buf[32 * 1024];
  for (;;) {
    auto n = r->Read(buf);
    if (!n.ok()) {
      if (Is(n.error(), ErrEOF)) return out;
      return n.error();
    }
    out.append(buf, *n);
  }
}

Error Reader::Init(std::shared_ptr<Archive> archive) {
  absl::MutexLock lock(&archive->mu);
  zip_t* za = archive->za();
  zip_int64_t n = zip_get_num_entries(za, 0);
  if (n < 0) return ErrFormat;
  int comment_len = 0;
  if (const char* c = zip_get_archive_comment(za, &comment_len, ZIP_FL_ENC_RAW)) {
    comment_.assign(c, static_cast<size_t>(comment_len));
  }
  files_.reserve(static_cast<size_t>(n));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0) return FromZipError(zip_get_error(za));
    File f;
    f.Name = st.name != nullptr ? st.name : "";
    f.Method = static_cast<uint16_t>(st.comp_method);
    f.Modified = absl::FromTimeT(st.mtime);
    f.CRC32 = st.crc;
    f.compressed_size64 = st.comp_size;
    f.uncompressed_size64 = st.size;
    zip_uint8_t opsys = 0;
    zip_uint32_t attrs = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attrs) == 0) {
      f.creator_version = static_cast<uint16_t>(opsys << 8);
      f.external_attrs = attrs;
    }
    zip_uint32_t clen = 0;
    if (const char* c = zip_file_get_comment(za, i, &clen, ZIP_FL_ENC_RAW)) f.Comment.assign(c, clen);
    f.archive = archive;
    f.index = i;
    files_.push_back(std::move(f));
  }
  archive_ = std::move(archive);
  SetFiles(std::move(files_));
  return Error();
}

void Reader::SetFiles(std::vector<File> files) {
  files_ = std::move(files);
  index_.clear();
  index_.reserve(files_.size());
  for (size_t i = 0; i < files_.size(); ++i) {
    index_.try_emplace(std::string_view(files_[i].Name), i);
  }
}

std::vector<File> Reader::TakeFiles() {
  index_.clear();
  return std::move(files_);
}

Result<std::unique_ptr<FileReader>> Reader::Open(std::string_view name) const {
  auto it = index_.find(name);
  if (it != index_.end()) return files_[it->second].Open();
  return Error(NewPathError("open", std::string(name), ErrNotExist));
}

Error ReadCloser::Close() {
  if (archive_ == nullptr) return ErrInvalid;
  absl::MutexLock lock(&archive_->mu);
  if (closed_) return Error(NewPathError("close", path_, ErrClosed));
  closed_ = true;
  archive_->Discard();
  return Error();
}

Result<std::unique_ptr<ReadCloser>> OpenReader(std::string_view path, const OpenOptions& options) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error(NewPathError("open", p, Errno(errno)));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return Error(NewPathError("stat", p, Errno(e)));
  }
  FdReaderAt tail(fd);
  if (Error e = CheckDeclaredEntries(tail, st.st_size, options.max_entries)) {
    ::close(fd);
    return e;
  }
  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (za == nullptr) {
    ::close(fd);
    return FromZipError(code, 0);
  }
  auto rc = std::unique_ptr<ReadCloser>(new ReadCloser());
  rc->path_ = std::move(p);
  rc->size_ = st.st_size;
  HOV_RETURN_IF_ERROR(rc->Init(std::make_shared<Archive>(za)));
  return rc;
}

Result<std::unique_ptr<Reader>> NewReader(std::shared_ptr<ReaderAt> r, int64_t size,
                                          const OpenOptions& options) {
  if (size < 0) return Error(ErrFormat);
  HOV_RETURN_IF_ERROR(CheckDeclaredEntries(*r, size, options.max_entries));
  auto* st = new SourceState{std::move(r), size, 0, {}};
  zip_error_init(&st->error);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(SourceCallback, st, &err);
  if (src == nullptr) {
    zip_error_fini(&st->error);
    delete st;
    Error e = FromZipError(&err);
    zip_error_fini(&err);
    return e;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (za == nullptr) {
    zip_source_free(src);  // frees `st` through ZIP_SOURCE_FREE
    Error e = FromZipError(&err);
    zip_error_fini(&err);
    return e;
  }
  zip_error_fini(&err);
  auto reader = std::unique_ptr<Reader>(new Reader());
  reader->size_ = size;
  HOV_RETURN_IF_ERROR(reader->Init(std::make_shared<Archive>(za)));
  return reader;
}

std::shared_ptr<ReaderAt> BytesReaderAt(std::string bytes) {
  return std::make_shared<BytesSource>(std::move(bytes));
}

}  // namespace hov::zip
