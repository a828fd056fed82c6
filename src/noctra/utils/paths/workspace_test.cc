#include "noctra/utils/paths/workspace.h"

#include <filesystem>
#include <string>
#include <vector>

#include "fs/local/local.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::noctra::utils {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using workspace_manager::WorkspaceInfoEntry;

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::local::ResetDirectories();
    fs::local::SetPellixDir(tmp_.path(), nullptr);
    fs_ = fs::local::NewFS();
  }
  void TearDown() override { fs::local::ResetDirectories(); }

  // An entry whose info has no folder, so the folder comes from the URI.
  static WorkspaceInfoEntry Entry(std::string uri) { return {fs::Uri(std::move(uri)), {}}; }

  testutil::TempDir tmp_{"hov_ws"};
  fs::FileSystemPtr fs_;
};

TEST_F(WorkspaceTest, OrderAndPrimaryDependOnlyOnURIText) {
  std::vector<WorkspaceInfoEntry> list = {Entry("file:///home/u/b"), Entry("file:///home/u/c"),
                                          Entry("file:///home/u/a")};
  std::vector<std::string> sorted;
  for (const fs::Uri& u : SortedWorkspaceURIs(list)) sorted.push_back(u.String());
  EXPECT_THAT(sorted, ElementsAre("file:///home/u/a", "file:///home/u/b", "file:///home/u/c"));

  // The primary is the smallest URI even when its folder is elsewhere.
  list[2].Info.WorkspaceFolder = fs::AbsolutePath("/zzz", fs_).value();
  EXPECT_EQ(SelectPrimaryWorkspaceURI(list, fs_), "file:///home/u/a");
  EXPECT_EQ(PrimaryWorkspacePath(list, fs_), "/zzz");
  EXPECT_THAT(WorkspacePaths(list, fs_), ElementsAre("/zzz", "/home/u/b", "/home/u/c"));
  EXPECT_THAT(WorkspacePathsFromInfos(list, fs_), ElementsAre("/zzz", "/home/u/b", "/home/u/c"));

  // Without a file system only explicit folders are known.
  EXPECT_THAT(WorkspacePaths(list, nullptr), ElementsAre("/zzz"));
}

TEST_F(WorkspaceTest, PromptIsTheSameInAnyOrder) {
  const std::string want =
      "Active Workspaces:\n- /home/u/a\n- /home/u/b\nCommand Working Directory: /home/u/a";
  std::vector<WorkspaceInfoEntry> ab = {Entry("file:///home/u/a"), Entry("file:///home/u/b")};
  std::vector<WorkspaceInfoEntry> ba = {Entry("file:///home/u/b"), Entry("file:///home/u/a")};
  EXPECT_EQ(BuildWorkspacePrompt(Context(), ab, "", fs_).value(), want);
  EXPECT_EQ(BuildWorkspacePrompt(Context(), ba, "", fs_).value(), want);

  // The override replaces the listed folders, never the working directory.
  EXPECT_EQ(BuildWorkspacePrompt(Context(), ba, "/over", fs_).value(),
            "Active Workspaces:\n- /over\nCommand Working Directory: /home/u/a");

  // An entry with no folder and no file system still gets its (empty) line.
  std::vector<WorkspaceInfoEntry> one = {Entry("file:///x")};
  EXPECT_EQ(BuildWorkspacePrompt(Context(), one, "", nullptr).value(),
            "Active Workspaces:\n- ");
}

TEST_F(WorkspaceTest, EmptyListCreatesTheScratchDirectory) {
  std::vector<WorkspaceInfoEntry> none;
  EXPECT_FALSE(SelectPrimaryWorkspaceURI(none, fs_).has_value());
  EXPECT_EQ(PrimaryWorkspacePath(none, fs_), "");
  EXPECT_THAT(WorkspacePaths(none, fs_), IsEmpty());
  EXPECT_THAT(WorkspacePathsFromInfos(none, fs_), IsEmpty());

  const std::string scratch = fs_->AppDataDir().value().Join("scratch").DisplayString();
  Result<std::string> prompt = BuildWorkspacePrompt(Context(), none, "", fs_);
  ASSERT_TRUE(prompt.ok()) << prompt.error().Message();
  EXPECT_EQ(*prompt,
            "The user does not have any active workspace. If the user's request involves "
            "creating a new project, you should create a reasonable subdirectory inside the "
            "default project directory at " +
                scratch +
                ". If you do this, you should also recommend the user to set that subdirectory "
                "as the active workspace.");
  EXPECT_TRUE(std::filesystem::is_directory(scratch));
  // A second call finds the directory in place.
  EXPECT_TRUE(BuildWorkspacePrompt(Context(), none, "", fs_).ok());

  EXPECT_FALSE(BuildWorkspacePrompt(Context(), none, "", nullptr).ok());
}

TEST_F(WorkspaceTest, ScratchThatIsAFileFails) {
  fs::Path scratch = SorvaneProjectDir(fs_).value();
  ASSERT_FALSE(scratch.Dir().MkdirAll(Context(), 0755));
  ASSERT_FALSE(scratch.WriteFile(Context(), "x", 0644));
  Result<std::string> prompt = BuildWorkspacePrompt(Context(), {}, "", fs_);
  ASSERT_FALSE(prompt.ok());
  EXPECT_EQ(prompt.error().Message(), scratch.DisplayString() + " is not a directory");
}

TEST(ResolveHumanLDAPTest, Cases) {
  struct Case {
    std::string in;
    std::string name;
    bool ok;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"corpagent-x-jane-doe", "jane-doe", true},
           {"corpagent-jane", "jane", true},
           {"corpagent-", "", true},
           {"corpagent", "", false},
           {"someone", "", false},
       }) {
    auto [name, ok] = ResolveHumanLDAP(c.in);
    EXPECT_EQ(name, c.name) << c.in;
    EXPECT_EQ(ok, c.ok) << c.in;
  }
}

}  // namespace
}  // namespace hov::noctra::utils
