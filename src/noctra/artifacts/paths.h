// Every location of a conversation's artifacts tree and its neighbours in the application data
// directory, and the tests that tell which parts of that tree hold user artifacts. Nothing else in
// the program builds these paths by hand.
//
//   <app data>/brain                      base: one directory per conversation
//   <app data>/brain/tempmediaStorage     media of no particular conversation
//   <app data>/brain/{id}/...             one conversation (see the getters below)
//   <app data>/worktrees/{name}           worktrees made for conversations
//   <app data>/browser_recordings/{id}    recordings of the browser tools
//
// The getters only compute locations. Their one ordinary error is the file system's AppDataDir
// error, passed through unchanged. A conversation id or worktree name is one path component: an
// empty name, ".", "..", or a name with "/" or a NUL byte is refused with ErrInvalidPathComponent,
// so no caller can be steered outside (or onto) the base directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "fs/path.h"

namespace hov::artifacts {

HOV_SENTINEL_ERROR(ErrInvalidPathComponent, "invalid path component");

inline constexpr std::string_view kBrainDirName = "brain";
inline constexpr std::string_view kTempMediaStorageDirName = "tempmediaStorage";
inline constexpr std::string_view kScratchDirName = "scratch";
inline constexpr std::string_view kUserUploadedDirName = ".user_uploaded";
inline constexpr std::string_view kBrowserSandboxDirName = "browser_sandbox";
inline constexpr std::string_view kConversationTempMediaDirName = ".tempmediaStorage";
inline constexpr std::string_view kSystemGeneratedDirName = ".system_generated";
inline constexpr std::string_view kLogsDirName = "logs";
inline constexpr std::string_view kTranscriptFileName = "transcript.jsonl";
inline constexpr std::string_view kFullTranscriptFileName = "transcript_full.jsonl";
inline constexpr std::string_view kTranscriptMediaDirName = "media";
inline constexpr std::string_view kMessagesDirName = "messages";
inline constexpr std::string_view kSubagentsDirName = "subagents";
inline constexpr std::string_view kStepsDirName = "steps";
inline constexpr std::string_view kFileDiffsFileName = "file_diffs.txt";
inline constexpr std::string_view kTerminalsDirName = "terminals";
inline constexpr std::string_view kWorktreesDirName = "worktrees";
inline constexpr std::string_view kBrowserRecordingsDirName = "browser_recordings";

// Directory names whose subtrees hold no user artifacts; compared as whole
// components, case-sensitively. The watcher, the listings and the skip tests
// below all use this one set.
inline constexpr std::array<std::string_view, 6> kSkippedArtifactNames = {
    ".system_generated", "scratch", ".tempmediaStorage", "browser_sandbox", ".git", ".jj"};

// Whether name is one of kSkippedArtifactNames.
bool IsSkippedArtifactName(std::string_view name);

// Null unless name can stand as one path component below a base directory;
// otherwise an error wrapping ErrInvalidPathComponent that names what (e.g.
// "conversation id").
Error ValidatePathComponent(std::string_view what, std::string_view name);

// ---- Locations without a conversation ----
Result<fs::Path> GetArtifactBaseDirectoryPath(const fs::FileSystemPtr& fs);
Result<fs::Path> GetTempMediaStoragePath(const fs::FileSystemPtr& fs);
Result<fs::Path> GetWorktreesBaseDirectoryPath(const fs::FileSystemPtr& fs);
Result<fs::Path> GetWorktreeDirectoryPath(const fs::FileSystemPtr& fs, std::string_view name);

// ---- Locations of one conversation ----
Result<fs::Path> GetArtifactDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id);
Result<fs::Path> GetUserMediaArtifactsDirectoryPath(const fs::FileSystemPtr& fs,
                                                    std::string_view id);
Result<fs::Path> GetBrowserSandboxDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id);
Result<fs::Path> GetTempMediaStoragePathForSorvane(const fs::FileSystemPtr& fs,
                                                   std::string_view id);
Result<fs::Path> GetSystemGeneratedArtifactDirectoryPath(const fs::FileSystemPtr& fs,
                                                         std::string_view id);
Result<fs::Path> GetSystemGeneratedLogsDirectoryPath(const fs::FileSystemPtr& fs,
                                                     std::string_view id);
Result<fs::Path> GetTranscriptPath(const fs::FileSystemPtr& fs, std::string_view id);
Result<fs::Path> GetFullTranscriptPath(const fs::FileSystemPtr& fs, std::string_view id);
Result<fs::Path> GetTranscriptMediaDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id);
Result<fs::Path> GetSystemGeneratedMessagesDirectoryPath(const fs::FileSystemPtr& fs,
                                                         std::string_view id);
Result<fs::Path> GetSystemGeneratedSubagentsDirectoryPath(const fs::FileSystemPtr& fs,
                                                          std::string_view id);
Result<fs::Path> GetStepOutputsDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id);
// steps/{n} with the index in decimal.
Result<fs::Path> GetStepOutputDirectoryPath(const fs::FileSystemPtr& fs, std::string_view id,
                                            int64_t step_index);
Result<fs::Path> GetSystemGeneratedFileDiffsPath(const fs::FileSystemPtr& fs, std::string_view id);
Result<fs::Path> GetSystemGeneratedTerminalEnvPath(const fs::FileSystemPtr& fs,
                                                   std::string_view id);

// ---- Operations ----

// Creates brain/{id}/scratch and its missing parents (0755); returns
// brain/{id}.
Result<fs::Path> EnsureArtifactDirectories(const Context& ctx, const fs::FileSystemPtr& fs,
                                           std::string_view id);

// Removes brain/{id}/.system_generated/steps/{n} with everything below; a
// missing directory is success.
Error RemoveStepOutputDirectory(const Context& ctx, const fs::FileSystemPtr& fs,
                                std::string_view id, int64_t step_index);

// The first component of path below brain; "" when the base directory cannot be
// found, the path is not below it, or the path is brain itself.
std::string GetConversationIDFromArtifactPath(const fs::FileSystemPtr& fs, const fs::Path& path);

// Whether path is brain/{id} or lies below it; false for an id that is not one
// proper component.
bool IsConversationArtifactPath(const fs::FileSystemPtr& fs, const fs::Path& path,
                                std::string_view id);

// Whether path is brain/tempmediaStorage (the conversation-independent one) or
// lies below it.
bool IsTempMediaPath(const fs::FileSystemPtr& fs, const fs::Path& path);

// Whether any "/"-separated piece of the URI or path text ("\" counts as "/")
// is a skipped name. Consults no file system.
bool IsSkippedArtifactURI(std::string_view uri);

// Whether any component of path relative to brain/{id} is a skipped name; false
// for a path outside brain/{id} or when the base directory cannot be found.
bool IsSkippedArtifactPath(const fs::FileSystemPtr& fs, std::string_view id, const fs::Path& path);

}  // namespace hov::artifacts
