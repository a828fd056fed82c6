// A small in-memory file system for tests of the generic Path algorithms (fallbacks that the
// local file system never takes, failing renames, misbehaving file systems).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "absl/synchronization/mutex.h"
#include "base/errors/panic.h"
#include "fs/filesystem.h"
#include "fs/path.h"

namespace hov::testutil {

class MemFS : public fs::FileSystem {
 public:
  explicit MemFS(std::string prefix = "mem://") : prefix_(std::move(prefix)) {}

  // Knobs: an error for every Rename / ReadFile, a panic from URISchemePrefix.
  Error rename_error;
  Error read_error;
  bool panic_in_prefix = false;

  fs::Path At(std::string path) { return fs::Path::OnFS(self(), std::move(path)); }
  std::shared_ptr<MemFS> self() { return std::static_pointer_cast<MemFS>(weak_.lock()); }
  static std::shared_ptr<MemFS> Make(std::string prefix = "mem://") {
    auto fs = std::make_shared<MemFS>(std::move(prefix));
    fs->weak_ = fs;
    return fs;
  }

  std::map<std::string, std::pair<std::string, fs::FileMode>> Files() const {
    absl::MutexLock l(&mu_);
    return files_;
  }

  Result<fs::Path> AppDataDir() const override { return Error(fs::ErrNotImplemented); }
  Result<fs::Path> PellixDir() const override { return Error(fs::ErrNotImplemented); }
  Error MkdirAll(const Context&, std::string_view, fs::FileMode) const override { return nullptr; }
  Result<std::vector<fs::DirEntry>> ReadDir(const Context&, std::string_view) const override {
    return Error(fs::ErrNotImplemented);
  }
  Result<std::string> ReadFile(const Context&, std::string_view path) const override {
    if (read_error) return read_error;
    absl::MutexLock l(&mu_);
    auto it = files_.find(std::string(path));
    if (it == files_.end()) return NewPathError("open", std::string(path), Error(ErrNotExist));
    return it->second.first;
  }
  Error Remove(const Context&, std::string_view path) const override {
    absl::MutexLock l(&mu_);
    return files_.erase(std::string(path)) ? Error() : Error(ErrNotExist);
  }
  Error RemoveAll(const Context& ctx, std::string_view path) const override {
    (void)Remove(ctx, path);
    return nullptr;
  }
  Error Rename(const Context&, std::string_view o, std::string_view n) const override {
    if (rename_error) return rename_error;
    absl::MutexLock l(&mu_);
    auto it = files_.find(std::string(o));
    if (it == files_.end()) return Error(ErrNotExist);
    files_[std::string(n)] = it->second;
    files_.erase(it);
    return nullptr;
  }
  Result<fs::FileInfo> Stat(const Context&, std::string_view path) const override {
    absl::MutexLock l(&mu_);
    auto it = files_.find(std::string(path));
    if (it == files_.end()) return Error(ErrNotExist);
    fs::FileInfo fi;
    fi.name = std::string(path);
    fi.size = static_cast<int64_t>(it->second.first.size());
    fi.mode = it->second.second;
    return fi;
  }
  std::string URISchemePrefix() const override {
    if (panic_in_prefix) PanicNow("no prefix here");
    return prefix_;
  }
  Error WriteFile(const Context&, std::string_view path, std::string_view data,
                  fs::FileMode mode) const override {
    absl::MutexLock l(&mu_);
    files_[std::string(path)] = {std::string(data), mode};
    return nullptr;
  }

 private:
  std::string prefix_;
  std::weak_ptr<fs::FileSystem> weak_;
  mutable absl::Mutex mu_;
  mutable std::map<std::string, std::pair<std::string, fs::FileMode>> files_;
};

}  // namespace hov::testutil
