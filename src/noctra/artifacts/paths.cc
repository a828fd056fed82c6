#include "noctra/artifacts/paths.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "fs/errors.h"

namespace hov::artifacts {
namespace {

// The one place a conversation id (or worktree name) becomes part of a path.
Result<fs::Path> JoinComponent(const Result<fs::Path>& base, std::string_view what,
                               std::string_view name) {
  if (!base.ok()) return base.error();
  if (Error err = ValidatePathComponent(what, name)) return err;
  return base->Join(name);
}

Result<fs::Path> JoinName(Result<fs::Path> base, std::string_view name) {
  if (!base.ok()) return base.error();
  return base->Join(name);
}

Result<fs::Path> AppDataDir(const fs::FileSystemPtr& fs) {
  if (fs == nullptr) return New("no file system given");
  return fs->AppDataDir();
}

// The components of path below base; nullopt when it is not base or below it.
std::optional<std::vector<std::string>> ComponentsBelow(const fs::Path& path,
                                                        const fs::Path& base) {
  std::optional<fs::RelativePath> rel = path.RelativeTo(base);
  if (!rel.has_value()) return std::nullopt;
  return rel->GetPathComponents();
}

}  // namespace

bool IsSkippedArtifactName(std::string_view name) {
  return std::find(kSkippedArtifactNames.begin(), kSkippedArtifactNames.end(), name) !=
         kSkippedArtifactNames.end();
}

Error ValidatePathComponent(std::string_view what, std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return Errorf("%s %q: %w", what, name, Error(ErrInvalidPathComponent));
  }
  return nullptr;
}

Result<fs::Path> GetArtifactBaseDirectoryPath(const fs::FileSystemPtr& fs) {
  return JoinName(AppDataDir(fs), kBrainDirName);
}

Result<fs::Path> GetTempMediaStoragePath(const fs::FileSystemPtr& fs) {
  return JoinName(GetArtifactBaseDirectoryPath(fs), kTempMediaStorageDirName);
}

Result<fs::Path> GetWorktreesBaseDirectoryPath(const fs::FileSystemPtr& fs) {
  return JoinName(AppDataDir(fs), kWorktreesDirName);
}

Result<fs::Path> GetWorktreeDirectoryPath(const fs::FileSystemPtr& fs, std::string_view name) {
  return JoinComponent(GetWorktreesBaseDirectoryPath(fs), "worktree name", name);
}

Result<fs::Path> GetArtifactDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id) {
  return JoinComponent(GetArtifactBaseDirectoryPath(fs), "conversation id", id);
}

Result<fs::Path> GetUserMediaArtifactsDirectoryPath(const fs::FileSystemPtr& fs,
                                                    std::string_view id) {
  return JoinName(GetArtifactDirectoryPath(fs, id), kUserUploadedDirName);
}

Result<fs::Path> GetBrowserSandboxDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id) {
  return JoinName(GetArtifactDirectoryPath(fs, id), kBrowserSandboxDirName);
}

Result<fs::Path> GetTempMediaStoragePathForSorvane(const fs::FileSystemPtr& fs,
                                                   std::string_view id) {
  return JoinName(GetArtifactDirectoryPath(fs, id), kConversationTempMediaDirName);
}

Result<fs::Path> GetSystemGeneratedArtifactDirectoryPath(const fs::FileSystemPtr& fs,
                                                         std::string_view id) {
  return JoinName(GetArtifactDirectoryPath(fs, id), kSystemGeneratedDirName);
}

Result<fs::Path> GetSystemGeneratedLogsDirectoryPath(const fs::FileSystemPtr& fs,
                                                     std::string_view id) {
  return JoinName(GetSystemGeneratedArtifactDirectoryPath(fs, id), kLogsDirName);
}

Result<fs::Path> GetTranscriptPath(const fs::FileSystemPtr& fs, std::string_view id) {
  return JoinName(GetSystemGeneratedLogsDirectoryPath(fs, id), kTranscriptFileName);
}

Result<fs::Path> GetFullTranscriptPath(const fs::FileSystemPtr& fs, std::string_view id) {
  return JoinName(GetSystemGeneratedLogsDirectoryPath(fs, id), kFullTranscriptFileName);
}

Result<fs::Path> GetTranscriptMediaDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id) {
  return JoinName(GetSystemGeneratedLogsDirectoryPath(fs, id), kTranscriptMediaDirName);
}

Result<fs::Path> GetSystemGeneratedMessagesDirectoryPath(const fs::FileSystemPtr& fs,
                                                         std::string_view id) {
  return JoinName(GetSystemGeneratedArtifactDirectoryPath(fs, id), kMessagesDirName);
}

Result<fs::Path> GetSystemGeneratedSubagentsDirectoryPath(const fs::FileSystemPtr& fs,
                                                          std::string_view id) {
  return JoinName(GetSystemGeneratedArtifactDirectoryPath(fs, id), kSubagentsDirName);
}

Result<fs::Path> GetStepOutputsDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id) {
  return JoinName(GetSystemGeneratedArtifactDirectoryPath(fs, id), kStepsDirName);
}

Result<fs::Path> GetStepOutputDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id,
                                            int64_t step_index) {
  // A negative index stays one component ("-1"): it cannot climb out of steps/.
  return JoinName(GetStepOutputsDirectoryPath(fs, id), std::to_string(step_index));
}

Result<fs::Path> GetSystemGeneratedFileDiffsPath(const fs::FileSystemPtr& fs, std::string_view id) {
  return JoinName(GetSystemGeneratedArtifactDirectoryPath(fs, id), kFileDiffsFileName);
}

Result<fs::Path> GetSystemGeneratedTerminalEnvPath(const fs::FileSystemPtr& fs,
                                                   std::string_view id) {
  return JoinName(GetSystemGeneratedArtifactDirectoryPath(fs, id), kTerminalsDirName);
}

Result<fs::Path> EnsureArtifactDirectories(const Context& ctx, const fs::FileSystemPtr& fs,
                                           std::string_view id) {
  HOV_ASSIGN_OR_RETURN(fs::Path dir, GetArtifactDirectoryPath(fs, id));
  HOV_RETURN_IF_ERROR(dir.Join(kScratchDirName).MkdirAll(ctx, 0755));
  return dir;
}

Error RemoveStepOutputDirectory(const Context& ctx, const fs::FileSystemPtr& fs,
                                std::string_view id, int64_t step_index) {
  HOV_ASSIGN_OR_RETURN(fs::Path dir, GetStepOutputDirectoryPath(fs, id, step_index));
  Error err = dir.RemoveAll(ctx);
  if (!err || Is(err, fs::ErrNotExist)) return nullptr;
  return Errorf(
      "failed to remove step output directory for step %d in "
      "conversation %q: %w",
      step_index, id, err);
}

std::string GetConversationIDFromArtifactPath(const fs::FileSystemPtr& fs, const fs::Path& path) {
  Result<fs::Path> base = GetArtifactBaseDirectoryPath(fs);
  if (!base.ok()) return "";
  std::optional<std::vector<std::string>> parts = ComponentsBelow(path, *base);
  if (!parts.has_value() || parts->empty()) return "";
  return std::move(parts->front());
}

bool IsConversationArtifactPath(const fs::FileSystemPtr& fs, const fs::Path& path,
                                std::string_view id) {
  // The id check also keeps "", "." and ".." from matching the whole base
  // directory or more.
  Result<fs::Path> dir = GetArtifactDirectoryPath(fs, id);
  return dir.ok() && path.IsRelativeTo(*dir);
}

bool IsTempMediaPath(const fs::FileSystemPtr& fs, const fs::Path& path) {
  Result<fs::Path> dir = GetTempMediaStoragePath(fs);
  return dir.ok() && path.IsRelativeTo(*dir);
}

bool IsSkippedArtifactURI(std::string_view uri) {
  // "\" separates like "/", so Windows paths are split the same way.
  size_t start = 0;
  while (start <= uri.size()) {
    size_t end = uri.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = uri.size();
    if (IsSkippedArtifactName(uri.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool IsSkippedArtifactPath(const fs::FileSystemPtr& fs, std::string_view id, const fs::Path& path) {
  Result<fs::Path> dir = GetArtifactDirectoryPath(fs, id);
  if (!dir.ok()) return false;
  std::optional<std::vector<std::string>> parts = ComponentsBelow(path, *dir);
  if (!parts.has_value()) return false;
  return std::any_of(parts->begin(), parts->end(),
                     [](const std::string& p) { return IsSkippedArtifactName(p); });
}

}  // namespace hov::artifacts
