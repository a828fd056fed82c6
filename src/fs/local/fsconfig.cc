#include "fs/local/fsconfig.h"

#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/random/random.h"
#include "fs/strings_internal.h"
#include "absl/time/clock.h"
#include "base/debugging/stacktrace.h"
#include "base/hook/hook.h"
#include "base/log/log.h"

namespace hov::fs::local {
namespace {

// Both unset (off, all zero) until start-up or a test installs them.
constinit Hook<bool> g_dev_mode;
constinit Hook<FSConfig> g_config;

bool AnyLatency(const LatencyConfig& c) {
  return c.latency_ms != 0 || c.read_dir_latency_ms != 0 || c.open_latency_ms != 0 ||
         c.stat_latency_ms != 0 || c.read_file_latency_ms != 0;
}

// Verbosity 2 for the logging decorator; one atomic load when no per-file rules are set.
bool LogEnabled() { return static_cast<bool>(log::V(2)); }

std::string_view DirOf(std::string_view file) {
  size_t s = file.rfind('/');
  return s == std::string_view::npos ? std::string_view() : file.substr(0, s);
}

// Frames of the file-system modules themselves (and of the version-control module) say nothing
// about who asked; neither do frames outside our sources (the C++ runtime, libc).
bool SkipFrame(const debugging::Frame& f) {
  const std::string& file = f.file;
  if (file.empty() || file[0] == '/' || internal::StartsWith(file, "../")) return true;
  if (internal::StartsWith(file, "base/") || internal::StartsWith(file, "src/base/")) return true;
  if (internal::EndsWith(file, "_test.cc")) return false;
  std::string_view dir = DirOf(file);
  if (internal::StartsWith(dir, "src/")) dir.remove_prefix(4);
  // The file-system module spans fs/ and its sub-directories (walks, utilities, the local and
  // battle-mode file systems, the workspace manager); the file watcher is a caller of its own.
  if (dir == "fs") return true;
  if (internal::StartsWith(dir, "fs/") && !internal::StartsWith(dir, "fs/file_watcher")) return true;
  size_t s = dir.rfind('/');
  std::string_view last = s == std::string_view::npos ? dir : dir.substr(s + 1);
  return last == "vcs";
}

Error FsError() { return errors::Newf("fs error"); }

}  // namespace

std::string OriginDescription(int skip_frames, bool all_frames) {
  constexpr int kMaxFrames = 19;
  std::vector<void*> pcs = debugging::CapturePCs(skip_frames + 1, kMaxFrames);
  std::vector<std::string> taken;
  for (void* pc : pcs) {
    void* one[] = {pc};
    std::vector<debugging::Frame> frames = debugging::SymbolizePCs(one);
    if (frames.empty()) continue;
    const debugging::Frame& f = frames.back();  // the outlined function of this PC
    if (!all_frames && SkipFrame(f)) continue;
    taken.push_back(Sprintf("%s:%d", f.file, f.line));
    if (!all_frames) break;
  }
  if (taken.empty()) return "";
  if (taken.size() == 1 && !all_frames) return " (" + taken[0] + ")";
  std::string out;
  for (const std::string& t : taken) {
    out.push_back('\n');
    out += t;
  }
  return out;
}

HookRestorer ReplaceDevMode(bool on) { return g_dev_mode.Replace(on); }

HookRestorer ReplaceFSConfig(const FSConfig& config) { return g_config.Replace(config); }

FSConfig GetFSConfig() { return g_dev_mode.Get() ? g_config.Get() : FSConfig{}; }

FileSystemPtr WithFSConfig(FileSystemPtr fs, const FSConfig& config) {
  if (AnyLatency(config.Latency)) {
    fs = std::make_shared<FSWithLatency>(std::move(fs), config.Latency);
  }
  if (config.error_probability > 0) {
    const double p = config.error_probability;
    fs = std::make_shared<FSWithError>(std::move(fs), [p]() -> Error {
      static thread_local absl::BitGen gen;
      if (p > absl::Uniform<double>(gen, 0.0, 1.0)) return FsError();
      return nullptr;
    });
  }
  const bool has_append = dynamic_cast<const WithAppendFile*>(fs.get()) != nullptr;
  auto logging = std::make_shared<FSWithLogging>(std::move(fs));
  if (has_append) return std::make_shared<FSWithLoggingAndAppend>(std::move(logging));
  return logging;
}

// ---- FSWithLatency ----

absl::Duration FSWithLatency::LatencyFor(Operation op) const {
  uint64_t ms = 0;
  switch (op) {
    case Operation::kReadFile:
      ms = latency_config_.read_file_latency_ms;
      break;
    case Operation::kReadDir:
      ms = latency_config_.read_dir_latency_ms;
      break;
    case Operation::kStat:
      ms = latency_config_.stat_latency_ms;
      break;
    default:
      break;
  }
  if (ms == 0) ms = latency_config_.latency_ms;
  return absl::Milliseconds(static_cast<int64_t>(ms));
}

void FSWithLatency::Wait(Operation op) const {
  absl::Duration d = LatencyFor(op);
  if (d > absl::ZeroDuration()) absl::SleepFor(d);
}

Result<Path> FSWithLatency::AppDataDir() const { return base_->AppDataDir(); }
Result<Path> FSWithLatency::PellixDir() const { return base_->PellixDir(); }
std::string FSWithLatency::URISchemePrefix() const { return base_->URISchemePrefix(); }
Error FSWithLatency::MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const {
  Wait(Operation::kMkdirAll);
  return base_->MkdirAll(ctx, path, mode);
}
Result<std::vector<DirEntry>> FSWithLatency::ReadDir(const Context& ctx,
                                                     std::string_view path) const {
  Wait(Operation::kReadDir);
  return base_->ReadDir(ctx, path);
}
Result<std::string> FSWithLatency::ReadFile(const Context& ctx, std::string_view path) const {
  Wait(Operation::kReadFile);
  return base_->ReadFile(ctx, path);
}
Error FSWithLatency::Remove(const Context& ctx, std::string_view path) const {
  Wait(Operation::kRemove);
  return base_->Remove(ctx, path);
}
Error FSWithLatency::RemoveAll(const Context& ctx, std::string_view path) const {
  Wait(Operation::kRemoveAll);
  return base_->RemoveAll(ctx, path);
}
Error FSWithLatency::Rename(const Context& ctx, std::string_view o, std::string_view n) const {
  Wait(Operation::kRename);
  return base_->Rename(ctx, o, n);
}
Result<FileInfo> FSWithLatency::Stat(const Context& ctx, std::string_view path) const {
  Wait(Operation::kStat);
  return base_->Stat(ctx, path);
}
Error FSWithLatency::WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                               FileMode mode) const {
  Wait(Operation::kWriteFile);
  return base_->WriteFile(ctx, path, data, mode);
}

// ---- FSWithError ----

Result<Path> FSWithError::AppDataDir() const { return base_->AppDataDir(); }
Result<Path> FSWithError::PellixDir() const { return base_->PellixDir(); }
std::string FSWithError::URISchemePrefix() const { return base_->URISchemePrefix(); }
Error FSWithError::MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const {
  if (Error err = maybe_error_()) return err;
  return base_->MkdirAll(ctx, path, mode);
}
Result<std::vector<DirEntry>> FSWithError::ReadDir(const Context& ctx,
                                                   std::string_view path) const {
  if (Error err = maybe_error_()) return err;
  return base_->ReadDir(ctx, path);
}
Result<std::string> FSWithError::ReadFile(const Context& ctx, std::string_view path) const {
  if (Error err = maybe_error_()) return err;
  return base_->ReadFile(ctx, path);
}
Error FSWithError::Remove(const Context& ctx, std::string_view path) const {
  if (Error err = maybe_error_()) return err;
  return base_->Remove(ctx, path);
}
Error FSWithError::RemoveAll(const Context& ctx, std::string_view path) const {
  if (Error err = maybe_error_()) return err;
  return base_->RemoveAll(ctx, path);
}
Error FSWithError::Rename(const Context& ctx, std::string_view o, std::string_view n) const {
  if (Error err = maybe_error_()) return err;
  return base_->Rename(ctx, o, n);
}
Result<FileInfo> FSWithError::Stat(const Context& ctx, std::string_view path) const {
  if (Error err = maybe_error_()) return err;
  return base_->Stat(ctx, path);
}
Error FSWithError::WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                             FileMode mode) const {
  if (Error err = maybe_error_()) return err;
  return base_->WriteFile(ctx, path, data, mode);
}

// ---- FSWithLogging ----
// Origin frames are found from the decorator's method: skip 1 drops OriginDescription's caller
// frame only when it is inlined, so the skip rule (fs module frames) does the real work.

#define HOV_FS_ORIGIN() OriginDescription(0, static_cast<bool>(log::V(3)))

Result<Path> FSWithLogging::AppDataDir() const { return base_->AppDataDir(); }
Result<Path> FSWithLogging::PellixDir() const { return base_->PellixDir(); }
std::string FSWithLogging::URISchemePrefix() const { return base_->URISchemePrefix(); }
Error FSWithLogging::MkdirAll(const Context& ctx, std::string_view path, FileMode mode) const {
  if (LogEnabled()) log::Infof("MkdirAll %s %O%s", path, mode, HOV_FS_ORIGIN());
  return base_->MkdirAll(ctx, path, mode);
}
Result<std::string> FSWithLogging::ReadFile(const Context& ctx, std::string_view path) const {
  if (LogEnabled()) log::Infof("ReadFile %s%s", path, HOV_FS_ORIGIN());
  return base_->ReadFile(ctx, path);
}
Result<ReadCloserPtr> FSWithLogging::Open(const Context& ctx, std::string_view path) const {
  if (LogEnabled()) log::Infof("Open %s%s", path, HOV_FS_ORIGIN());
  return fs::Open(ctx, *base_, path);
}
Result<std::vector<DirEntry>> FSWithLogging::ReadDir(const Context& ctx,
                                                     std::string_view path) const {
  if (LogEnabled()) log::Infof("ReadDir %s%s", path, HOV_FS_ORIGIN());
  return base_->ReadDir(ctx, path);
}
Error FSWithLogging::Remove(const Context& ctx, std::string_view path) const {
  if (LogEnabled()) log::Infof("Remove %s%s", path, HOV_FS_ORIGIN());
  return base_->Remove(ctx, path);
}
Error FSWithLogging::RemoveAll(const Context& ctx, std::string_view path) const {
  if (LogEnabled()) log::Infof("RemoveAll %s%s", path, HOV_FS_ORIGIN());
  return base_->RemoveAll(ctx, path);
}
Result<FileInfo> FSWithLogging::Stat(const Context& ctx, std::string_view path) const {
  if (LogEnabled()) log::Infof("Stat %s%s", path, HOV_FS_ORIGIN());
  return base_->Stat(ctx, path);
}
Error FSWithLogging::WriteFile(const Context& ctx, std::string_view path, std::string_view data,
                               FileMode mode) const {
  if (LogEnabled()) log::Infof("WriteFile %s %O%s", path, mode, HOV_FS_ORIGIN());
  return base_->WriteFile(ctx, path, data, mode);
}
Error FSWithLogging::Rename(const Context& ctx, std::string_view o, std::string_view n) const {
  if (LogEnabled()) log::Infof("Rename %s %s%s", o, n, HOV_FS_ORIGIN());
  return base_->Rename(ctx, o, n);
}

// ---- FSWithLoggingAndAppend ----

Result<Path> FSWithLoggingAndAppend::AppDataDir() const { return logging_->AppDataDir(); }
Result<Path> FSWithLoggingAndAppend::PellixDir() const { return logging_->PellixDir(); }
std::string FSWithLoggingAndAppend::URISchemePrefix() const {
  return logging_->URISchemePrefix();
}
Error FSWithLoggingAndAppend::MkdirAll(const Context& ctx, std::string_view path,
                                       FileMode mode) const {
  return logging_->MkdirAll(ctx, path, mode);
}
Result<std::vector<DirEntry>> FSWithLoggingAndAppend::ReadDir(const Context& ctx,
                                                              std::string_view path) const {
  return logging_->ReadDir(ctx, path);
}
Result<std::string> FSWithLoggingAndAppend::ReadFile(const Context& ctx,
                                                     std::string_view path) const {
  return logging_->ReadFile(ctx, path);
}
Error FSWithLoggingAndAppend::Remove(const Context& ctx, std::string_view path) const {
  return logging_->Remove(ctx, path);
}
Error FSWithLoggingAndAppend::RemoveAll(const Context& ctx, std::string_view path) const {
  return logging_->RemoveAll(ctx, path);
}
Error FSWithLoggingAndAppend::Rename(const Context& ctx, std::string_view o,
                                     std::string_view n) const {
  return logging_->Rename(ctx, o, n);
}
Result<FileInfo> FSWithLoggingAndAppend::Stat(const Context& ctx, std::string_view path) const {
  return logging_->Stat(ctx, path);
}
Error FSWithLoggingAndAppend::WriteFile(const Context& ctx, std::string_view path,
                                        std::string_view data, FileMode mode) const {
  return logging_->WriteFile(ctx, path, data, mode);
}
Result<ReadCloserPtr> FSWithLoggingAndAppend::Open(const Context& ctx,
                                                   std::string_view path) const {
  return logging_->Open(ctx, path);
}
Error FSWithLoggingAndAppend::AppendFile(const Context& ctx, std::string_view path,
                                         std::string_view data, FileMode mode) const {
  if (LogEnabled()) log::Infof("AppendFile %s %O%s", path, mode, HOV_FS_ORIGIN());
  auto* a = dynamic_cast<const WithAppendFile*>(logging_->Unwrap().get());
  if (a == nullptr) return errors::WithStack(ErrNotImplemented);
  return a->AppendFile(ctx, path, data, mode);
}

// ---- The unreachable file system ----

namespace {

class UnreachableFS : public FileSystem, public NoAbsoluteRootFS {
 public:
  explicit UnreachableFS(std::string prefix) : uri_scheme_prefix_(std::move(prefix)) {}
  void NoAbsoluteRootMarker() const override {}
  std::string URISchemePrefix() const override { return uri_scheme_prefix_; }
  Result<Path> AppDataDir() const override { return errors::WithStack(ErrNotExist); }
  Result<Path> PellixDir() const override { return errors::WithStack(ErrNotExist); }
  Error MkdirAll(const Context&, std::string_view, FileMode) const override {
    return errors::WithStack(ErrPermission);
  }
  Result<std::vector<DirEntry>> ReadDir(const Context&, std::string_view) const override {
    return errors::WithStack(ErrNotExist);
  }
  Result<std::string> ReadFile(const Context&, std::string_view) const override {
    return errors::WithStack(ErrNotExist);
  }
  Error Remove(const Context&, std::string_view) const override {
    return errors::WithStack(ErrNotExist);
  }
  Error RemoveAll(const Context&, std::string_view) const override {
    return errors::WithStack(ErrPermission);
  }
  Error Rename(const Context&, std::string_view, std::string_view) const override {
    return errors::WithStack(ErrNotExist);
  }
  Result<FileInfo> Stat(const Context&, std::string_view) const override {
    return errors::WithStack(ErrNotExist);
  }
  Error WriteFile(const Context&, std::string_view, std::string_view, FileMode) const override {
    return errors::WithStack(ErrPermission);
  }

 private:
  std::string uri_scheme_prefix_;
};

}  // namespace

FileSystemPtr NewUnreachableFS(std::string uri_scheme_prefix) {
  return std::make_shared<UnreachableFS>(std::move(uri_scheme_prefix));
}

}  // namespace hov::fs::local
