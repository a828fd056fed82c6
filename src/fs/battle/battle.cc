#include "fs/battle/battle.h"

#include <utility>
#include <vector>

namespace hov::fs {

std::shared_ptr<BattleModeFS> NewBattleModeFS(FileSystemPtr fs, PathReplaceFn replace) {
  return std::make_shared<BattleModeFS>(std::move(fs), std::move(replace));
}

std::vector<std::string> BattleModeFS::RAll(std::span<const std::string> paths) const {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) out.push_back(R(p));
  return out;
}

Result<Path> BattleModeFS::Adopt(Result<Path> p) const {
  if (!p.ok()) return p;
  return Path::OnFS(std::const_pointer_cast<BattleModeFS>(shared_from_this()), p->RawPath());
}

Result<Path> BattleModeFS::AppDataDir() const { return Adopt(wrapped_->AppDataDir()); }
Result<Path> BattleModeFS::PellixDir() const { return Adopt(wrapped_->PellixDir()); }

Error BattleModeFS::MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const {
  return wrapped_->MkdirAll(ctx, R(path), mode);
}
Result<std::vector<DirEntry>> BattleModeFS::ReadDir(const Context& ctx,
                                                    std::string_view path) const {
  return wrapped_->ReadDir(ctx, R(path));
}
Result<std::string> BattleModeFS::ReadFile(const Context& ctx, std::string_view path) const {
  return wrapped_->ReadFile(ctx, R(path));
}
Error BattleModeFS::Remove(const Context& ctx, std::string_view path) const {
  return wrapped_->Remove(ctx, R(path));
}
Error BattleModeFS::RemoveAll(const Context& ctx, std::string_view path) const {
  return wrapped_->RemoveAll(ctx, R(path));
}
Error BattleModeFS::Rename(const Context& ctx, std::string_view old_path,
                           std::string_view new_path) const {
  return wrapped_->Rename(ctx, R(old_path), R(new_path));
}
Result<FileInfo> BattleModeFS::Stat(const Context& ctx, std::string_view path) const {
  return wrapped_->Stat(ctx, R(path));
}
Error BattleModeFS::WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                              FileMode mode) const {
  return wrapped_->WriteFile(ctx, R(path), data, mode);
}

Result<ReadCloserPtr> BattleModeFS::Open(const Context& ctx, std::string_view path) const {
  return fs::Open(ctx, *wrapped_, R(path));
}
Result<StatAndReadResult> BattleModeFS::StatAndRead(const Context& ctx, std::string_view path,
                                                    int64_t limit) const {
  return fs::StatAndRead(ctx, *wrapped_, R(path), limit);
}

Result<std::string> BattleModeFS::LocalPath(std::string_view path,
                                            std::span<const LocalPathExemption> exemptions) const {
  const LocalFS* local = AsFS<LocalFS>(wrapped_);
  if (local == nullptr) return errors::Newf("underlying filesystem does not implement LocalFS");
  return local->LocalPath(R(path), exemptions);
}

Result<Path> BattleModeFS::NewPath(std::string_view absolute_path) const {
  const NewPathFS* np = AsFS<NewPathFS>(wrapped_);
  if (np == nullptr) return errors::Newf("underlying filesystem does not implement NewPathFS");
  return Adopt(np->NewPath(absolute_path));
}

Result<Path> BattleModeFS::NewPathFromURI(std::string_view uri) const {
  const NewPathFromURIFS* np = AsFS<NewPathFromURIFS>(wrapped_);
  if (np == nullptr) {
    return errors::Newf("underlying filesystem does not implement NewPathFromURIFS");
  }
  return Adopt(np->NewPathFromURI(uri));
}

Result<std::vector<StatResult>> BattleModeFS::StatMulti(
    const Context& ctx, std::span<const std::string> paths) const {
  const MultiStatter* cap = AsFS<MultiStatter>(wrapped_);
  if (cap == nullptr) return errors::WithStack(ErrNotImplemented);
  return cap->StatMulti(ctx, RAll(paths));
}

Result<std::vector<ReadFileResult>> BattleModeFS::ReadFiles(
    const Context& ctx, std::span<const std::string> paths) const {
  const MultiFileReader* cap = AsFS<MultiFileReader>(wrapped_);
  if (cap == nullptr) return errors::WithStack(ErrNotImplemented);
  return cap->ReadFiles(ctx, RAll(paths));
}

Result<std::vector<FindFilesResult>> BattleModeFS::FindFiles(const Context& ctx,
                                                             std::span<const std::string> roots,
                                                             std::string_view pattern,
                                                             int limit) const {
  const RecursiveFileFinder* cap = AsFS<RecursiveFileFinder>(wrapped_);
  if (cap == nullptr) return errors::WithStack(ErrNotImplemented);
  return cap->FindFiles(ctx, RAll(roots), pattern, limit);
}

}  // namespace hov::fs
