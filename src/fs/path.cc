#include "fs/path.h"

#include <cstdio>
#include <typeinfo>

#include "absl/random/random.h"
#include "fs/strings_internal.h"
#include "base/errors/panic.h"
#include "base/strfmt/type_name.h"
#include "utils/encoding/encoding.h"

namespace hov::fs {
namespace {

using errors::Safe;

[[noreturn]] void NilFS(const std::string& path) { PanicNow(Sprintf("path %s has nil fs", path)); }

Error NilFSError(const std::string& path) {
  return errors::Newf("path %s has nil fs", Safe(path));
}

template <class Range>
std::string JoinElems(const std::string& base, const Range& elems) {
  std::string joined;
  auto add = [&](std::string_view e) {
    if (e.empty()) return;
    if (!joined.empty()) joined.push_back('/');
    joined.append(e);
  };
  add(base);
  for (const auto& e : elems) add(e);
  return CleanRootedPath(joined);
}

// filepath.Base: the last element once trailing "/" are dropped.
std::string BaseName(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t s = p.rfind('/');
  return std::string(s == std::string_view::npos ? p : p.substr(s + 1));
}

std::string NewUUIDv4() {
  static thread_local absl::BitGen gen;
  uint64_t hi = absl::Uniform<uint64_t>(gen);
  uint64_t lo = absl::Uniform<uint64_t>(gen);
  hi = (hi & ~uint64_t{0xF000}) | 0x4000;                      // version 4
  lo = (lo & ~(uint64_t{0xC} << 60)) | (uint64_t{0x8} << 60);  // RFC 4122 variant
  char buf[37];
  std::snprintf(buf, sizeof(buf), "%08x-%04x-%04x-%04x-%012llx",
                static_cast<unsigned>(hi >> 32), static_cast<unsigned>((hi >> 16) & 0xFFFF),
                static_cast<unsigned>(hi & 0xFFFF), static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return std::string(buf, 36);
}

std::string GoTypeName(const FileSystemPtr& fs) {
  if (!fs) return "<nil>";
  const FileSystem& ref = *fs;
  return "*" + strfmt::TypeNameOf(typeid(ref));
}

}  // namespace

std::string Path::DisplayString() const {
  if (IsZero()) return "";
  if (auto* d = AsFS<DisplayPathFS>(fs_)) return d->DisplayPath(path_);
  if (path_ == ".") return "/";
  return "/" + path_;
}

Path Path::Join(std::initializer_list<std::string_view> elems) const {
  if (!fs_) NilFS(path_);
  return OnFS(fs_, JoinElems(path_, elems));
}

Path Path::Join(std::string_view elem) const {
  if (!fs_) NilFS(path_);
  // A walk joins every name it reads: a plain name below a cleaned path needs no cleaning.
  const bool plain_name = !elem.empty() && elem != "." && elem != ".." &&
                          elem.find('/') == std::string_view::npos;
  const bool clean_base = !path_.empty() && path_.back() != '/' && path_ != ".." &&
                          !path_.starts_with("../");
  if (plain_name && clean_base) {
    if (path_ == ".") return OnFS(fs_, std::string(elem));
    std::string joined;
    joined.reserve(path_.size() + 1 + elem.size());
    joined.append(path_).push_back('/');
    joined.append(elem);
    return OnFS(fs_, std::move(joined));
  }
  return OnFS(fs_, JoinElems(path_, std::initializer_list<std::string_view>{elem}));
}

Path Path::Join(std::span<const std::string> elems) const {
  if (!fs_) NilFS(path_);
  return OnFS(fs_, JoinElems(path_, elems));
}

Path Path::JoinRel(const RelativePath& rel) const { return Join(rel.GetPathComponents()); }

Path Path::Root() const {
  if (fs_) return OnFS(fs_, ".");
  if (path_.empty()) return Path();
  NilFS(path_);
}

Path Path::Dir() const {
  // For cleaned paths the URI equals the root's exactly for "." (and the empty path).
  if (path_ == "." || path_.empty()) return Root();
  size_t s = path_.rfind('/');
  if (s == std::string::npos) return OnFS(fs_, ".");
  return OnFS(fs_, CleanPath(std::string_view(path_).substr(0, s)));
}

std::string Path::Name() const {
  size_t s = path_.rfind('/');
  return s == std::string::npos ? path_ : path_.substr(s + 1);
}

std::string Path::Ext() const {
  if (path_ == ".") return "";
  for (size_t i = path_.size(); i > 0; --i) {
    char c = path_[i - 1];
    if (c == '/') return "";
    if (c == '.') return path_.substr(i - 1);
  }
  return "";
}

std::vector<std::string> Path::GetPathComponents() const {
  std::vector<std::string> out;
  if (path_.empty() || path_ == ".") return out;
  size_t start = 0;
  while (true) {
    size_t s = path_.find('/', start);
    out.push_back(path_.substr(start, s == std::string::npos ? std::string::npos : s - start));
    if (s == std::string::npos) break;
    start = s + 1;
  }
  return out;
}

fs::Uri Path::Uri() const {
  if (IsZero() || !fs_) return fs::Uri();
  if (auto* u = AsFS<URIFromPathFS>(fs_)) return u->URIFromPath(path_);
  return fs::Uri(ComputeURI(*fs_, path_));
}

std::optional<RelativePath> Path::RelativeTo(const Path& base) const {
  Result<RelativePath> r = Rel(base, *this);
  if (!r.ok() || !r->IsLocal() || r->IsZero()) return std::nullopt;
  return std::move(r).value();
}

RelativePath Path::RelativeToRoot() const {
  std::optional<RelativePath> r = RelativeTo(Root());
  if (!r) {
    PanicNow(Sprintf("path %s is not relative to root %s", DisplayString(),
                     Root().DisplayString()));
  }
  return *std::move(r);
}

bool Path::IsLocalPath() const { return IsFS<LocalFS>(fs_); }

Result<std::string> Path::LocalPath(std::span<const LocalPathExemption> exemptions) const {
  if (IsZero()) return std::string();
  if (auto* l = AsFS<LocalFS>(fs_)) return l->LocalPath(path_, exemptions);
  if (fs_) {
    return errors::Newf("not a local path; got path %s with scheme prefix %s", Safe(path_),
                        Safe(fs_->URISchemePrefix()));
  }
  return NilFSError(path_);
}

Result<FileInfo> Path::Stat(const Context& ctx) const {
  if (!fs_) return NilFSError(path_);
  Result<FileInfo> r = fs_->Stat(ctx, path_);
  if (!r.ok()) return errors::WithStack(r.error());
  return r;
}

Result<std::string> Path::ReadFile(const Context& ctx) const {
  if (!fs_) return NilFSError(path_);
  return fs_->ReadFile(ctx, path_);
}

Result<std::string> Path::ReadFileAsUTF8NoBom(const Context& ctx) const {
  HOV_ASSIGN_OR_RETURN(std::string data, ReadFile(ctx));
  return utils::BytesToUTF8NoBom(data);
}

Result<ReadCloserPtr> Path::Open(const Context& ctx) const {
  if (!fs_) return NilFSError(path_);
  return fs::Open(ctx, *fs_, path_);
}

Result<StatAndReadResult> Path::StatAndRead(const Context& ctx, int64_t limit) const {
  if (!fs_) return NilFSError(path_);
  Result<StatAndReadResult> r = fs::StatAndRead(ctx, *fs_, path_, limit);
  if (!r.ok()) return errors::WithStack(r.error());
  return r;
}

Error Path::WriteFile(const Context& ctx, std::string_view data, FileMode mode) const {
  if (!fs_) return NilFSError(path_);
  if (Error err = fs_->WriteFile(ctx, path_, data, mode)) return errors::WithStack(err);
  return nullptr;
}

Error Path::AppendFile(const Context& ctx, std::string_view data, FileMode mode) const {
  if (!fs_) return NilFSError(path_);
  if (auto* a = dynamic_cast<const WithAppendFile*>(fs_.get())) {
    if (Error err = a->AppendFile(ctx, path_, data, mode)) return errors::WithStack(err);
    return nullptr;
  }
  // Fallback: read, then write old + new. Not atomic, not safe against concurrent appenders.
  Result<std::string> old = fs_->ReadFile(ctx, path_);
  std::string content;
  if (old.ok()) {
    content = std::move(old).value();
  } else if (!Is(old.error(), ErrNotExist)) {
    return errors::WithStack(old.error());
  }
  content.append(data);
  if (Error err = fs_->WriteFile(ctx, path_, content, mode)) return errors::WithStack(err);
  return nullptr;
}

Error Path::AtomicWrite(const Context& ctx, std::string_view data, FileMode mode) const {
  if (IsZero()) return errors::Newf("cannot write to zero path");
  if (!fs_) return NilFSError(path_);
  const std::string tmp = Sprintf("%s.%s.tmp", path_, NewUUIDv4());
  const Path tmp_path = OnFS(fs_, tmp);
  bool renamed = false;
  struct Cleanup {
    const Path& p;
    const bool& renamed;
    ~Cleanup() {
      if (!renamed) (void)p.fs_->Remove(Context::Background(), p.path_);
    }
  } cleanup{tmp_path, renamed};
  if (Error err = tmp_path.WriteFile(ctx, data, mode)) return err;
  if (Error err = fs_->Rename(ctx, tmp, path_)) {
    return Errorf("atomic rename %s → %s: %w", tmp, BaseName(path_), err);
  }
  renamed = true;
  return nullptr;
}

Error Path::MkdirAll(const Context& ctx, FileMode mode) const {
  if (!fs_) return NilFSError(path_);
  if (Error err = fs_->MkdirAll(ctx, path_, mode)) return errors::WithStack(err);
  return nullptr;
}

Result<std::vector<DirEntry>> Path::ReadDir(const Context& ctx) const {
  if (!fs_) return NilFSError(path_);
  Result<std::vector<DirEntry>> r = fs_->ReadDir(ctx, path_);
  if (!r.ok()) return errors::WithStack(r.error());
  return r;
}

Error Path::Remove(const Context& ctx) const {
  if (!fs_) return NilFSError(path_);
  if (Error err = fs_->Remove(ctx, path_)) return errors::WithStack(err);
  return nullptr;
}

Error Path::RemoveAll(const Context& ctx) const {
  if (!fs_) return NilFSError(path_);
  if (Error err = fs_->RemoveAll(ctx, path_)) return errors::WithStack(err);
  return nullptr;
}

void FormatValue(strfmt::State& s, const Path& p, char verb) {
  std::string text = p.DisplayString();
  strfmt::MakeArg<std::string>(text).vtable->format(s, &text, static_cast<unsigned char>(verb));
}

Error Rename(const Context& ctx, const Path& old_path, const Path& new_path) {
  if (auto* r = AsFS<RenamePathFS>(old_path.GetFS())) {
    return r->RenamePath(ctx, old_path, new_path);
  }
  if (old_path.GetFS() && old_path.GetFS() == new_path.GetFS()) {
    return old_path.GetFS()->Rename(ctx, old_path.RawPath(), new_path.RawPath());
  }
  return errors::Newf("oldPath and newPath must be on the same FS (%s vs %s)",
                      GoTypeName(UnwrapAllFS(old_path.GetFS())),
                      GoTypeName(UnwrapAllFS(new_path.GetFS())));
}

}  // namespace hov::fs
