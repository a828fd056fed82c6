#include "noctra/utils/paths/workspace_metadata.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "base/exec/exec.h"
#include "devtools/wyrp/proto/wyrp_workspace_state.pb.h"
#include "fs/local/local.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"
#include "testing/fixtures/report_capture.h"
#include "testing/fixtures/temp_dir.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "vcs/repository.h"
#include "vcs/vcs_cache.h"
#include "vcs/wyrp_state.h"

namespace hov::noctra::utils {
namespace {

using ::brm::noctra_pb::WorkspaceInitializationData;
using ::testing::HasSubstr;
using workspace_manager::WorkspaceInfo;

// Answers every HEAD request with one status and remembers what it was asked.
class FakeHeadClient : public vcs::HeadClient {
 public:
  explicit FakeHeadClient(int status) : status_(status) {}
  Result<int> Head(const Context& ctx, const std::string& url) const override {
    urls.push_back(url);
    bounded = ctx.Deadline().has_value() && *ctx.Deadline() <= absl::Now() + absl::Seconds(10);
    return status_;
  }
  mutable std::vector<std::string> urls;
  mutable bool bounded = false;

 private:
  int status_;
};

class Provider : public WorkspaceDataProvider {
 public:
  Result<std::unique_ptr<WorkspaceInitializationData>> GetWorkspaceInitializationData(
      const Context&, vcs::Vcs kind, const fs::Path& folder) override {
    asked_kind = kind;
    asked_folder = folder.UriString();
    if (fail) return New("provider broke");
    auto data = std::make_unique<WorkspaceInitializationData>();
    data->set_workspace_type(brm::noctra_pb::WORKSPACE_TYPE_KORIN);
    return data;
  }
  bool fail = false;
  vcs::Vcs asked_kind = vcs::Vcs::Git;
  std::string asked_folder;
};

class WorkspaceMetadataTest : public ::testing::Test {
 protected:
  std::string Git(const std::string& rel, std::vector<std::string> args) {
    std::vector<std::string> full = {"-c", "user.name=t", "-c", "user.email=t@t"};
    full.insert(full.end(), args.begin(), args.end());
    exec::Cmd cmd = exec::Command("git", full);
    cmd.Dir = Os(rel);
    Result<std::string> out = cmd.CombinedOutput();
    EXPECT_TRUE(out.ok()) << cmd.String() << ": " << out.error().Message();
    std::string text = out.ok() ? *out : "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void Write(const std::string& rel, const std::string& content) { tmp_.Write(rel, content); }
  std::string Os(const std::string& rel) { return tmp_.Join(rel); }
  void InitRepo(const std::string& rel) {
    ASSERT_FALSE(dir_.Join(rel).MkdirAll(ctx_, 0755));
    Git(rel, {"init", "-q", "-b", "main"});
    Write(rel + "/a.txt", "one\n");
    Git(rel, {"add", "."});
    Git(rel, {"commit", "-q", "-m", "first"});
  }
  WorkspaceInfo Discovered(const std::string& rel) {
    return workspace_manager::NewWorkspaceInfo(
        cache_.GetRepositoryForDir(ctx_, dir_.Join(rel)).value(), dir_.Join(rel));
  }
  WorkspaceInfo Bare(vcs::Vcs kind, const std::string& root) {
    return workspace_manager::NewWorkspaceInfo(vcs::NewBareRepository(kind, dir_.Join(root)),
                                               dir_.Join(root));
  }
  // Whether a report containing text arrives (reports are filed on tasks of their own).
  bool Reported(const std::string& text) { return reports_.WaitFor(text, absl::Seconds(30)); }

  Context ctx_ = Context::Background();
  testutil::TempDir tmp_{"ws_meta"};
  fs::Path dir_ = fs::local::LocalPath(tmp_.path()).value();
  vcs::VcsCache cache_;
  testutil::ReportCapture reports_;
};

TEST_F(WorkspaceMetadataTest, GitWorkspace) {
  InitRepo("origin");
  std::string base = Git("origin", {"rev-parse", "HEAD"});
  Git("", {"clone", "-q", Os("origin"), "work"});
  Git("work", {"remote", "set-url", "origin", "git@example.invalid:o/r.git"});
  Write("work/b.txt", "committed\n");
  Git("work", {"add", "b.txt"});
  Git("work", {"commit", "-q", "-m", "second"});
  Write("work/new.txt", "fresh\n");
  Write("work/huge.txt", std::string(102401, 'h'));

  WorkspaceInfo info = Discovered("work");
  FakeHeadClient head(204);
  std::unique_ptr<WorkspaceInitializationData> data =
      GetWorkspaceInitializationDataFromInfo(ctx_, nullptr, info, &head);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->workspace_type(), brm::noctra_pb::WORKSPACE_TYPE_GIT);
  const auto& git = data->git();
  EXPECT_EQ(git.merge_base_commit_hash(), base);
  ASSERT_TRUE(git.has_merge_base_head_patch_string());
  EXPECT_THAT(git.merge_base_head_patch_string(), HasSubstr("+committed"));
  ASSERT_TRUE(git.has_head_working_patch_string());
  EXPECT_THAT(git.head_working_patch_string(), HasSubstr("+++ b/new.txt\n@@ -0,0 +1,1 @@\n"));
  EXPECT_THAT(git.head_working_patch_string(), ::testing::Not(HasSubstr("huge.txt")));
  EXPECT_TRUE(git.repo_is_public());
  EXPECT_EQ(head.urls, std::vector<std::string>{"https://example.invalid/o/r"});
  EXPECT_TRUE(head.bounded);

  const auto& md = git.metadata();
  EXPECT_EQ(md.workspace_folder_absolute_uri(), dir_.Join("work").UriString());
  EXPECT_EQ(md.git_root_absolute_uri(), dir_.Join("work").UriString());
  EXPECT_EQ(md.branch_name(), "main");
  EXPECT_EQ(md.repository().git_origin_url(), "git@example.invalid:o/r.git");
  EXPECT_EQ(md.repository().git_upstream_url(), "");

  // A clean clone: both patches are present and empty. Its origin carries a token, which is
  // neither uploaded nor sent with the probe.
  Git("", {"clone", "-q", Os("origin"), "clean"});
  Git("clean", {"remote", "set-url", "origin", "https://me:s3cret@example.invalid/o/c.git"});
  FakeHeadClient private_head(404);
  data = GetWorkspaceInitializationDataFromInfo(ctx_, nullptr, Discovered("clean"), &private_head);
  ASSERT_TRUE(data->git().has_merge_base_head_patch_string());
  ASSERT_TRUE(data->git().has_head_working_patch_string());
  EXPECT_EQ(data->git().merge_base_head_patch_string(), "");
  EXPECT_EQ(data->git().head_working_patch_string(), "");
  EXPECT_FALSE(data->git().repo_is_public());
  EXPECT_EQ(private_head.urls, std::vector<std::string>{"https://example.invalid/o/c"});
  EXPECT_EQ(data->git().metadata().repository().git_origin_url(),
            "https://example.invalid/o/c.git");
}

TEST_F(WorkspaceMetadataTest, GitFailuresAreReportedAndLeaveFieldsUnset) {
  InitRepo("alone");  // no origin: no merge base, and no URL to probe
  std::unique_ptr<WorkspaceInitializationData> data =
      GetWorkspaceInitializationDataFromInfo(ctx_, nullptr, Discovered("alone"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->git().merge_base_commit_hash(), "");
  EXPECT_FALSE(data->git().has_merge_base_head_patch_string());
  EXPECT_FALSE(data->git().has_head_working_patch_string());
  EXPECT_FALSE(data->git().repo_is_public());
  EXPECT_EQ(data->git().metadata().branch_name(), "main");
  EXPECT_TRUE(Reported(
      "failed to get merge base with default branch: could not identify default branch"));
  EXPECT_TRUE(Reported("failed to check if repository is publicly accessible: "));
}

TEST_F(WorkspaceMetadataTest, JJGitKeepsVersionControlFieldsEmpty) {
  InitRepo("jj");
  ASSERT_FALSE(dir_.Join("jj/.jj").MkdirAll(ctx_, 0755));
  WorkspaceInfo info = Discovered("jj");
  ASSERT_EQ(info.GetVcs(), vcs::Vcs::JJ_Git);
  FakeHeadClient head(200);
  std::unique_ptr<WorkspaceInitializationData> data =
      GetWorkspaceInitializationDataFromInfo(ctx_, nullptr, info, &head);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->workspace_type(), brm::noctra_pb::WORKSPACE_TYPE_JJ_GIT);
  EXPECT_EQ(data->git().merge_base_commit_hash(), "");
  EXPECT_FALSE(data->git().has_merge_base_head_patch_string());
  EXPECT_FALSE(data->git().repo_is_public());
  EXPECT_TRUE(head.urls.empty());
  const auto& md = data->git().metadata();
  EXPECT_EQ(md.workspace_folder_absolute_uri(), dir_.Join("jj").UriString());
  EXPECT_EQ(md.git_root_absolute_uri(), "");
  EXPECT_EQ(md.branch_name(), "");
  // The refusals are reported on a task of their own: wait for them, so that they land here and
  // not in a later test.
  EXPECT_TRUE(Reported("failed to get merge base with default branch"));
  EXPECT_TRUE(Reported("failed to check if repository is publicly accessible"));
}

TEST_F(WorkspaceMetadataTest, WyrpWorkspace) {
  devtools_wyrp::WyrpWorkspaceState state;
  auto& repo = (*state.mutable_repos())["main"];
  repo.set_quarn_repo_name("org/proj");
  repo.set_target_branch("feature");
  repo.add_commits()->set_commit_hash("c1");
  auto* root = repo.add_commits();
  root->set_is_root(true);
  root->set_commit_hash("c0");
  (*state.mutable_repos())["main-other"].set_quarn_repo_name("not/this");
  Write("w/" + std::string(vcs::kWyrpWorkspaceStateFile), state.SerializeAsString());

  std::unique_ptr<WorkspaceInitializationData> data =
      GetWorkspaceInitializationDataFromInfo(ctx_, nullptr, Bare(vcs::Vcs::Wyrp, "w"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->workspace_type(), brm::noctra_pb::WORKSPACE_TYPE_WYRP);
  const auto& q = data->git_on_quax();
  EXPECT_EQ(q.workspace_folder_absolute_uri(), dir_.Join("w").UriString());
  EXPECT_EQ(q.superproject_commit_hash(), "c0");
  EXPECT_EQ(q.repo_name(), "org/proj");
  EXPECT_EQ(q.branch_name(), "feature");

  // No state: only the folder, and a report.
  ASSERT_FALSE(dir_.Join("empty").MkdirAll(ctx_, 0755));
  data = GetWorkspaceInitializationDataFromInfo(ctx_, nullptr, Bare(vcs::Vcs::Wyrp, "empty"));
  EXPECT_EQ(data->git_on_quax().workspace_folder_absolute_uri(), dir_.Join("empty").UriString());
  EXPECT_EQ(data->git_on_quax().superproject_commit_hash(), "");
  EXPECT_TRUE(Reported("failed to get wyrp repo state: "));
}

TEST_F(WorkspaceMetadataTest, RepoCheckoutReadsTheManifestRepository) {
  InitRepo("r/.repo/manifests");
  std::string head = Git("r/.repo/manifests", {"rev-parse", "HEAD"});
  Git("r/.repo/manifests", {"config", "branch.default.merge", "refs/heads/stable"});
  std::unique_ptr<WorkspaceInitializationData> data =
      GetWorkspaceInitializationDataFromInfo(ctx_, nullptr, Bare(vcs::Vcs::Repo, "r"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->workspace_type(), brm::noctra_pb::WORKSPACE_TYPE_REPO);
  EXPECT_EQ(data->git_on_quax().superproject_commit_hash(), head);
  EXPECT_EQ(data->git_on_quax().branch_name(), "stable");
  EXPECT_EQ(data->git_on_quax().workspace_folder_absolute_uri(), dir_.Join("r").UriString());

  // Without the setting the branch stays empty; the commit is still read.
  Git("r/.repo/manifests", {"config", "--unset", "branch.default.merge"});
  data = GetWorkspaceInitializationDataFromInfo(ctx_, nullptr, Bare(vcs::Vcs::Repo, "r"));
  EXPECT_EQ(data->git_on_quax().superproject_commit_hash(), head);
  EXPECT_EQ(data->git_on_quax().branch_name(), "");
}

TEST_F(WorkspaceMetadataTest, OtherKindsGoToTheProvider) {
  ASSERT_FALSE(dir_.Join("k").MkdirAll(ctx_, 0755));
  WorkspaceInfo info = Bare(vcs::Vcs::Korin, "k");
  EXPECT_EQ(GetWorkspaceInitializationDataFromInfo(ctx_, nullptr, info), nullptr);

  Provider provider;
  std::unique_ptr<WorkspaceInitializationData> data =
      GetWorkspaceInitializationDataFromInfo(ctx_, &provider, info);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->workspace_type(), brm::noctra_pb::WORKSPACE_TYPE_KORIN);
  EXPECT_EQ(provider.asked_kind, vcs::Vcs::Korin);
  EXPECT_EQ(provider.asked_folder, dir_.Join("k").UriString());

  provider.fail = true;
  EXPECT_EQ(GetWorkspaceInitializationDataFromInfo(ctx_, &provider, info), nullptr);
  // No repository at all counts as kind 0 and is the provider's too.
  provider.fail = false;
  WorkspaceInfo none;
  none.WorkspaceFolder = dir_.Join("k");
  ASSERT_NE(GetWorkspaceInitializationDataFromInfo(ctx_, &provider, none), nullptr);
  EXPECT_EQ(provider.asked_kind, vcs::Vcs::Unknown);
}

TEST_F(WorkspaceMetadataTest, MetadataOfAnInvalidInfoIsReportedNotFatal) {
  WorkspaceInfo no_folder = Bare(vcs::Vcs::Korin, "k");
  no_folder.WorkspaceFolder = fs::Path();
  brm::noctra_pb::NoctraWorkspaceMetadata md = GetWorkspaceMetadataFromInfo(no_folder);
  EXPECT_EQ(md.workspace_folder_absolute_uri(), "");
  EXPECT_EQ(GetWorkspaceMetadataFromInfo(WorkspaceInfo()).ByteSizeLong(), 0u);
  EXPECT_TRUE(Reported("workspaceInfo is not valid"));
}

}  // namespace
}  // namespace hov::noctra::utils
