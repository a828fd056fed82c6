#include "noctra/artifacts/paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fs/errors.h"
#include "gtest/gtest.h"
#include "testing/noctra/artifacts.h"

namespace hov::artifacts {
namespace {

namespace stdfs = std::filesystem;

using Getter = std::function<Result<fs::Path>(const fs::FileSystemPtr&)>;

struct Location {
  std::string rel;  // below the application data directory
  Getter get;
};

// Every getter with the conversation "c1" (worktree "w1", step 7).
std::vector<Location> AllLocations() {
  auto id = [](auto fn) { return [fn](const fs::FileSystemPtr& fs) { return fn(fs, "c1"); }; };
  return {
      {"brain", GetArtifactBaseDirectoryPath},
      {"brain/tempmediaStorage", GetTempMediaStoragePath},
      {"worktrees", GetWorktreesBaseDirectoryPath},
      {"worktrees/w1",
       [](const fs::FileSystemPtr& fs) { return GetWorktreeDirectoryPath(fs, "w1"); }},
      {"brain/c1", id(GetArtifactDirectoryPath)},
      {"brain/c1/.user_uploaded", id(GetUserMediaArtifactsDirectoryPath)},
      {"brain/c1/browser_sandbox", id(GetBrowserSandboxDirectoryPath)},
      {"brain/c1/.tempmediaStorage", id(GetTempMediaStoragePathForSorvane)},
      {"brain/c1/.system_generated", id(GetSystemGeneratedArtifactDirectoryPath)},
      {"brain/c1/.system_generated/logs", id(GetSystemGeneratedLogsDirectoryPath)},
      {"brain/c1/.system_generated/logs/transcript.jsonl", id(GetTranscriptPath)},
      {"brain/c1/.system_generated/logs/transcript_full.jsonl", id(GetFullTranscriptPath)},
      {"brain/c1/.system_generated/logs/media", id(GetTranscriptMediaDirectoryPath)},
      {"brain/c1/.system_generated/messages", id(GetSystemGeneratedMessagesDirectoryPath)},
      {"brain/c1/.system_generated/subagents", id(GetSystemGeneratedSubagentsDirectoryPath)},
      {"brain/c1/.system_generated/steps", id(GetStepOutputsDirectoryPath)},
      {"brain/c1/.system_generated/steps/7",
       [](const fs::FileSystemPtr& fs) { return GetStepOutputDirectoryPath(fs, "c1", 7); }},
      {"brain/c1/.system_generated/file_diffs.txt", id(GetSystemGeneratedFileDiffsPath)},
      {"brain/c1/.system_generated/terminals", id(GetSystemGeneratedTerminalEnvPath)},
  };
}

class ArtifactPathsTest : public testutil::LocalAppDataTest {
 protected:
  fs::Path MustAt(const std::string& rel) {
    Result<fs::Path> p = At(rel);
    EXPECT_TRUE(p.ok()) << rel;
    return p.ok() ? *p : fs::Path();
  }
};

TEST_F(ArtifactPathsTest, LocationTable) {
  for (const Location& loc : AllLocations()) {
    Result<fs::Path> p = loc.get(fs_);
    ASSERT_TRUE(p.ok()) << loc.rel << ": " << p.error().Message();
    EXPECT_EQ(p->DisplayString(), AppPath(loc.rel));
  }
  // Nothing is created by computing locations.
  EXPECT_FALSE(stdfs::exists(AppPath("brain")));
}

TEST(ArtifactPathsErrors, AppDataDirErrorPassesThroughUnchanged) {
  auto memfs = std::make_shared<testutil::MemFS>();  // its AppDataDir fails
  for (const Location& loc : AllLocations()) {
    Result<fs::Path> p = loc.get(memfs);
    ASSERT_FALSE(p.ok()) << loc.rel;
    EXPECT_TRUE(Is(p.error(), fs::ErrNotImplemented)) << loc.rel;
  }
  Result<fs::Path> ensured = EnsureArtifactDirectories(Context::Background(), memfs, "c1");
  ASSERT_FALSE(ensured.ok());
  EXPECT_TRUE(Is(ensured.error(), fs::ErrNotImplemented));
  EXPECT_TRUE(
      Is(RemoveStepOutputDirectory(Context::Background(), memfs, "c1", 1), fs::ErrNotImplemented));
  EXPECT_EQ(GetConversationIDFromArtifactPath(memfs, memfs->At("app/brain/c1")), "");
  EXPECT_FALSE(IsConversationArtifactPath(memfs, memfs->At("app/brain/c1"), "c1"));
  EXPECT_FALSE(IsTempMediaPath(memfs, memfs->At("app/brain/tempmediaStorage")));
}

// A conversation id is one path component: ids that would name the base
// directory itself or a place outside it are refused before anything is created
// or removed.
TEST_F(ArtifactPathsTest, IdsThatAreNotOneComponentAreRefused) {
  const Context ctx = Context::Background();
  stdfs::create_directories(AppPath("brain/victim/.system_generated/steps/1"));
  stdfs::create_directories(AppPath(".system_generated/steps/1"));
  const std::vector<std::string> bad = {
      "", ".", "..", "../x", "a/b", "/abs", std::string("a\0b", 3)};
  for (const std::string& id : bad) {
    SCOPED_TRACE(id);
    Result<fs::Path> dir = GetArtifactDirectoryPath(fs_, id);
    ASSERT_FALSE(dir.ok());
    EXPECT_TRUE(Is(dir.error(), ErrInvalidPathComponent));
    EXPECT_FALSE(GetTranscriptPath(fs_, id).ok());
    EXPECT_FALSE(GetWorktreeDirectoryPath(fs_, id).ok());
    EXPECT_FALSE(EnsureArtifactDirectories(ctx, fs_, id).ok());
    EXPECT_TRUE(Is(RemoveStepOutputDirectory(ctx, fs_, id, 1), ErrInvalidPathComponent));
    EXPECT_FALSE(IsConversationArtifactPath(fs_, MustAt("brain/victim/x"), id));
    EXPECT_FALSE(IsSkippedArtifactPath(fs_, id, MustAt("brain/victim/scratch/x")));
  }
  EXPECT_TRUE(stdfs::exists(AppPath("brain/victim/.system_generated/steps/1")));
  EXPECT_TRUE(stdfs::exists(AppPath(".system_generated/steps/1")));
  EXPECT_FALSE(stdfs::exists(AppPath("scratch")));
  // Names that merely look odd are still one component.
  for (const char* id : {"...", "a b", "..x", "x.."}) {
    EXPECT_TRUE(GetArtifactDirectoryPath(fs_, id).ok()) << id;
  }
}

TEST_F(ArtifactPathsTest, EnsureArtifactDirectoriesCreatesScratch) {
  Result<fs::Path> dir = EnsureArtifactDirectories(Context::Background(), fs_, "c1");
  ASSERT_TRUE(dir.ok()) << dir.error().Message();
  EXPECT_EQ(dir->DisplayString(), AppPath("brain/c1"));
  struct stat st;
  ASSERT_EQ(::stat(AppPath("brain/c1/scratch").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Idempotent.
  EXPECT_TRUE(EnsureArtifactDirectories(Context::Background(), fs_, "c1").ok());
}

TEST_F(ArtifactPathsTest, RemoveStepOutputDirectory) {
  const Context ctx = Context::Background();
  const std::string steps = "brain/c1/.system_generated/steps/";
  Put(steps + "7/out/cmd.txt", "x");
  Put(steps + "70/cmd.txt", "x");
  EXPECT_FALSE(RemoveStepOutputDirectory(ctx, fs_, "c1", 7));
  EXPECT_FALSE(stdfs::exists(AppPath(steps + "7")));
  EXPECT_TRUE(stdfs::exists(AppPath(steps + "70/cmd.txt")));
  // A step without outputs, in a conversation without any directory.
  EXPECT_FALSE(RemoveStepOutputDirectory(ctx, fs_, "c1", 7));
  EXPECT_FALSE(RemoveStepOutputDirectory(ctx, fs_, "never-made", 3));
}

TEST(ArtifactPathsErrors, RemoveStepOutputFailureIsWrapped) {
  auto memfs = testutil::AppMemFS::Make();
  memfs->remove_all_error = New("disk on fire");
  Error err = RemoveStepOutputDirectory(Context::Background(), memfs, "c1", 4);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "failed to remove step output directory for step 4 "
            "in conversation \"c1\": "
            "disk on fire");
  memfs->remove_all_error = fs::OsPathError("unlinkat", "x", ENOENT);
  EXPECT_FALSE(RemoveStepOutputDirectory(Context::Background(), memfs, "c1", 4));
}

TEST_F(ArtifactPathsTest, ConversationOfPath) {
  const struct {
    std::string rel;
    std::string want;
  } cases[] = {
      {"brain/c1/.system_generated/logs/transcript.jsonl", "c1"},
      {"brain/c1", "c1"},
      {"brain/tempmediaStorage/a.png", "tempmediaStorage"},
      {"brain", ""},
      {"", ""},
      {"worktrees/c1", ""},
      {"brainy/c1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetConversationIDFromArtifactPath(fs_, MustAt(c.rel)), c.want) << c.rel;
  }
  Result<fs::Path> outside = fs::AbsolutePath("/etc/brain/c1", fs_);
  ASSERT_TRUE(outside.ok());
  EXPECT_EQ(GetConversationIDFromArtifactPath(fs_, *outside), "");
}

TEST_F(ArtifactPathsTest, MembershipTests) {
  const struct {
    std::string rel;
    bool in_c1;
    bool temp_media;
    bool skipped_in_c1;
  } cases[] = {
      {"brain/c1", true, false, false},
      {"brain/c1/plan.md", true, false, false},
      {"brain/c1/docs/.git/HEAD", true, false, true},
      {"brain/c1/.system_generated/logs/transcript.jsonl", true, false, true},
      {"brain/c1/scratch", true, false, true},
      {"brain/c1/scratch-notes.md", true, false, false},
      {"brain/c1/Scratch/a.md", true, false, false},
      {"brain/c1/.tempmediaStorage/a.png", true, false, true},
      {"brain/c10/plan.md", false, false, false},
      {"brain/c2/scratch/a.md", false, false, false},
      {"brain/tempmediaStorage", false, true, false},
      {"brain/tempmediaStorage/media_1.png", false, true, false},
      {"brain", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    const fs::Path p = MustAt(c.rel);
    EXPECT_EQ(IsConversationArtifactPath(fs_, p, "c1"), c.in_c1);
    EXPECT_EQ(IsTempMediaPath(fs_, p), c.temp_media);
    EXPECT_EQ(IsSkippedArtifactPath(fs_, "c1", p), c.skipped_in_c1);
  }
}

TEST(SkippedArtifactURI, WholeComponentsOnly) {
  const struct {
    std::string uri;
    bool want;
  } cases[] = {
      {"file:///home/u/brain/c1/scratch/a.md", true},
      {"C:\\Users\\u\\brain\\c1\\.git\\HEAD", true},
      {"brain/c1/.jj", true},
      {"/x/.system_generated", true},
      {"browser_sandbox/page.html", true},
      {"file:///home/u/brain/c1/scratch-notes.md", false},
      {"file:///home/u/brain/c1/Scratch/a.md", false},
      {"file:///home/u/brain/c1/.user_uploaded/a.png", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSkippedArtifactURI(c.uri), c.want) << c.uri;
}

}  // namespace
}  // namespace hov::artifacts
