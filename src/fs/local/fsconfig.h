// File-system settings and the decorators every local file system is wrapped in: logging always,
// and in development mode simulated latency and injected errors. Also the unreachable file
// system that stands for locations of URI schemes the program cannot open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/hook/hook.h"
#include "fs/filesystem.h"
#include "fs/path.h"

namespace hov::fs::local {

// Milliseconds; 0 means not set.
struct LatencyConfig {
  uint64_t latency_ms = 0;
  uint64_t read_dir_latency_ms = 0;
  uint64_t open_latency_ms = 0;  // carried, never read by the latency decorator
  uint64_t stat_latency_ms = 0;
  uint64_t read_file_latency_ms = 0;
};

struct FSConfig {
  LatencyConfig Latency;
  double error_probability = 0;  // 0 or less: no injected errors
  bool disable_local_path = false;
};

// Development mode and its settings, installed at start-up (Keep) or by tests until the
// restorer goes.
HookRestorer ReplaceDevMode(bool on);
HookRestorer ReplaceFSConfig(const FSConfig& config);
// The stored settings in development mode, all zero otherwise.
FSConfig GetFSConfig();

// Wraps fs as the settings say, innermost first: latency, errors, logging (keeping AppendFile
// when fs itself has it).
FileSystemPtr WithFSConfig(FileSystemPtr fs, const FSConfig& config);

enum class Operation : int {
  kMkdirAll = 0,
  kReadFile = 1,
  kReadDir = 2,
  kRemove = 3,
  kRemoveAll = 4,
  kStat = 5,
  kWriteFile = 6,
  kRename = 7,
};

// Sleeps before each operation.
class FSWithLatency : public FileSystem, public WrapperFS {
 public:
  FSWithLatency(FileSystemPtr base, LatencyConfig config)
      : base_(std::move(base)), latency_config_(config) {}
  void Wait(Operation op) const;
  // The wait Wait(op) would sleep.
  absl::Duration LatencyFor(Operation op) const;

  Result<Path> AppDataDir() const override;
  Result<Path> PellixDir() const override;
  Error MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const override;
  Result<std::vector<DirEntry>> ReadDir(const Context& ctx, std::string_view path) const override;
  Result<std::string> ReadFile(const Context& ctx, std::string_view path) const override;
  Error Remove(const Context& ctx, std::string_view path) const override;
  Error RemoveAll(const Context& ctx, std::string_view path) const override;
  Error Rename(const Context& ctx, std::string_view old_path,
               std::string_view new_path) const override;
  Result<FileInfo> Stat(const Context& ctx, std::string_view path) const override;
  std::string URISchemePrefix() const override;
  Error WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                  FileMode mode) const override;
  FileSystemPtr Unwrap() const override { return base_; }

 private:
  FileSystemPtr base_;
  LatencyConfig latency_config_;
};

// Fails operations when maybe_error answers an error.
class FSWithError : public FileSystem, public WrapperFS {
 public:
  FSWithError(FileSystemPtr base, std::function<Error()> maybe_error)
      : base_(std::move(base)), maybe_error_(std::move(maybe_error)) {}

  Result<Path> AppDataDir() const override;
  Result<Path> PellixDir() const override;
  Error MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const override;
  Result<std::vector<DirEntry>> ReadDir(const Context& ctx, std::string_view path) const override;
  Result<std::string> ReadFile(const Context& ctx, std::string_view path) const override;
  Error Remove(const Context& ctx, std::string_view path) const override;
  Error RemoveAll(const Context& ctx, std::string_view path) const override;
  Error Rename(const Context& ctx, std::string_view old_path,
               std::string_view new_path) const override;
  Result<FileInfo> Stat(const Context& ctx, std::string_view path) const override;
  std::string URISchemePrefix() const override;
  Error WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                  FileMode mode) const override;
  FileSystemPtr Unwrap() const override { return base_; }

 private:
  FileSystemPtr base_;
  std::function<Error()> maybe_error_;
};

// At verbosity 2 logs each operation with the code that asked for it.
class FSWithLogging : public FileSystem, public WrapperFS, public FileOpener {
 public:
  explicit FSWithLogging(FileSystemPtr base) : base_(std::move(base)) {}

  Result<Path> AppDataDir() const override;
  Result<Path> PellixDir() const override;
  Error MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const override;
  Result<std::vector<DirEntry>> ReadDir(const Context& ctx, std::string_view path) const override;
  Result<std::string> ReadFile(const Context& ctx, std::string_view path) const override;
  Error Remove(const Context& ctx, std::string_view path) const override;
  Error RemoveAll(const Context& ctx, std::string_view path) const override;
  Error Rename(const Context& ctx, std::string_view old_path,
               std::string_view new_path) const override;
  Result<FileInfo> Stat(const Context& ctx, std::string_view path) const override;
  std::string URISchemePrefix() const override;
  Error WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                  FileMode mode) const override;
  Result<ReadCloserPtr> Open(const Context& ctx, std::string_view path) const override;
  FileSystemPtr Unwrap() const override { return base_; }

 private:
  FileSystemPtr base_;
};

// FSWithLogging that also keeps its base's AppendFile.
class FSWithLoggingAndAppend : public FileSystem,
                               public WrapperFS,
                               public FileOpener,
                               public WithAppendFile {
 public:
  explicit FSWithLoggingAndAppend(std::shared_ptr<FSWithLogging> logging)
      : logging_(std::move(logging)) {}

  Result<Path> AppDataDir() const override;
  Result<Path> PellixDir() const override;
  Error MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const override;
  Result<std::vector<DirEntry>> ReadDir(const Context& ctx, std::string_view path) const override;
  Result<std::string> ReadFile(const Context& ctx, std::string_view path) const override;
  Error Remove(const Context& ctx, std::string_view path) const override;
  Error RemoveAll(const Context& ctx, std::string_view path) const override;
  Error Rename(const Context& ctx, std::string_view old_path,
               std::string_view new_path) const override;
  Result<FileInfo> Stat(const Context& ctx, std::string_view path) const override;
  std::string URISchemePrefix() const override;
  Error WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                  FileMode mode) const override;
  Result<ReadCloserPtr> Open(const Context& ctx, std::string_view path) const override;
  Error AppendFile(const Context& ctx, std::string_view path, std::string_view data,
                   FileMode mode) const override;
  // The base of the embedded logging decorator.
  FileSystemPtr Unwrap() const override { return logging_->Unwrap(); }

 private:
  std::shared_ptr<FSWithLogging> logging_;
};

// The origin description of a logged operation: "" , " (file:line)" or "\nframe\nframe..." at
// verbosity 3. Exposed for tests.
std::string OriginDescription(int skip_frames, bool all_frames);

// A file system for a URI scheme the program cannot open: paths and URIs work, every operation
// fails (ErrPermission for writes, ErrNotExist otherwise).
FileSystemPtr NewUnreachableFS(std::string uri_scheme_prefix);

}  // namespace hov::fs::local
