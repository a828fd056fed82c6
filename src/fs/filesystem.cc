#include "fs/filesystem.h"

#include <algorithm>
#include <cstring>

namespace hov::fs {
namespace {

class BytesReadCloser : public io::ReadCloser {
 public:
  explicit BytesReadCloser(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(std::span<char> p) override {
    if (p.empty()) return size_t{0};
    if (pos_ >= data_.size()) return Error(ErrEOF);
    size_t n = std::min(p.size(), data_.size() - pos_);
    std::memcpy(p.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  Error Close() override { return nullptr; }

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace

ReadCloserPtr NewBytesReadCloser(std::string data) {
  return std::make_unique<BytesReadCloser>(std::move(data));
}

FileSystemPtr UnwrapAllFS(const FileSystemPtr& fs) {
  FileSystemPtr cur = fs;
  while (cur) {
    auto* w = dynamic_cast<const WrapperFS*>(cur.get());
    if (w == nullptr) break;
    FileSystemPtr inner = w->Unwrap();
    if (!inner) break;
    cur = std::move(inner);
  }
  return cur;
}

Result<ReadCloserPtr> Open(const Context& ctx, const FileSystem& fs, std::string_view path) {
  if (auto* opener = dynamic_cast<const FileOpener*>(&fs)) return opener->Open(ctx, path);
  HOV_ASSIGN_OR_RETURN(std::string data, fs.ReadFile(ctx, path));
  return NewBytesReadCloser(std::move(data));
}

Result<StatAndReadResult> StatAndRead(const Context& ctx, const FileSystem& fs,
                                      std::string_view path, int64_t limit) {
  if (auto* sr = dynamic_cast<const StatReader*>(&fs)) {
    Result<StatAndReadResult> r = sr->StatAndRead(ctx, path, limit);
    if (r.ok() || !Is(r.error(), ErrNotImplemented)) return r;
  }
  HOV_ASSIGN_OR_RETURN(FileInfo info, fs.Stat(ctx, path));
  StatAndReadResult out;
  if (info.IsDir() || !info.IsRegular()) {
    out.info = std::move(info);
    return out;
  }
  if (limit >= 0 && info.size > limit) {
    out.info = std::move(info);
    out.too_large = true;
    return out;
  }
  auto read = [&]() -> Result<std::string> {
    if (auto* sized = dynamic_cast<const SizedFileReader*>(&fs)) {
      Result<std::string> r = sized->ReadFileWithSize(ctx, path, info.size);
      if (r.ok() || !Is(r.error(), ErrNotImplemented)) return r;
    }
    return fs.ReadFile(ctx, path);
  };
  Result<std::string> data = read();
  if (!data.ok()) return data.error();
  out.info = std::move(info);
  if (limit >= 0 && static_cast<int64_t>(data->size()) > limit) {
    out.too_large = true;
    return out;
  }
  out.data = std::move(data).value();
  return out;
}

}  // namespace hov::fs
