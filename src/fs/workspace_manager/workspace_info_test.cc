#include "fs/workspace_manager/workspace_info.h"

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/exec/exec.h"
#include "fs/local/fsconfig.h"
#include "fs/local/local.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/fs/temp_dir_test.h"

namespace hov::workspace_manager {
namespace {

using ::testing::HasSubstr;

class WorkspaceInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::local::LocalPath(os_dir_).value();
    fs_ = dir_.GetFS();
  }

  void Mkdir(const std::string& rel) { ASSERT_FALSE(dir_.Join(rel).MkdirAll(ctx_, 0755)); }
  void Touch(const std::string& rel) {
    fs::Path p = dir_.Join(rel);
    ASSERT_FALSE(p.Dir().MkdirAll(ctx_, 0755));
    ASSERT_FALSE(p.WriteFile(ctx_, "x", 0644));
  }
  void Git(const std::string& rel, std::vector<std::string> args) {
    std::vector<std::string> full = {"-C", dir_.Join(rel).LocalPath().value(), "-c",
                                     "user.name=t", "-c", "user.email=t@e"};
    full.insert(full.end(), args.begin(), args.end());
    exec::Cmd cmd = exec::Command("git", full);
    Result<std::string> out = cmd.CombinedOutput();
    ASSERT_TRUE(out.ok()) << out.error().Message();
  }
  void GitInit(const std::string& rel) {
    Mkdir(rel);
    Git(rel, {"init", "-q"});
  }
  std::string Rel(const fs::Path& p) {
    if (p.IsZero()) return "<zero>";
    std::optional<fs::RelativePath> r = p.RelativeTo(dir_);
    return r ? r->String() : p.DisplayString();
  }

  Context ctx_ = Context::Background();
  testutil::TempDir tmp_{"wsinfo_test"};
  const std::string os_dir_ = tmp_.path();
  fs::Path dir_;
  fs::FileSystemPtr fs_;
};

vcs::RepositoryPtr Repo(vcs::Vcs kind, fs::Path root, std::string name = "") {
  auto info = std::make_shared<vcs::RepoInfo>();
  info->Vcs = kind;
  info->root_folder = std::move(root);
  info->computed_repo_name = std::move(name);
  auto repo = std::make_shared<vcs::Repository>();
  repo->RepoInfo = std::move(info);
  return repo;
}

TEST_F(WorkspaceInfoTest, MethodsFollowTheRepository) {
  fs::Path repo_root = dir_.Join("r");
  fs::Path sub = dir_.Join("r/sub");

  WorkspaceInfo none{nullptr, sub, fs::Path()};
  EXPECT_FALSE(none.Valid());
  EXPECT_EQ(Rel(none.GetBaseFolder()), "r/sub");
  EXPECT_EQ(Rel(none.GetCustomizationRootDir()), "r/sub");
  EXPECT_EQ(none.GetCorpusName(), os_dir_ + "/r/sub");
  EXPECT_EQ(none.GetVcs(), vcs::Vcs::Unknown);
  EXPECT_EQ(none.GetRepoInfo(), nullptr);
  EXPECT_TRUE(none.MaybeGitRoot().IsZero());
  EXPECT_EQ(none.PrimaryCustomizationDotDir(), ".agents");

  // A repository record without its info counts as no repository.
  WorkspaceInfo empty{std::make_shared<vcs::Repository>(), sub, fs::Path()};
  EXPECT_FALSE(empty.Valid());
  EXPECT_EQ(empty.GetVcs(), vcs::Vcs::Unknown);
  EXPECT_FALSE(empty.WorkspaceFolderIsGitRoot());

  WorkspaceInfo at_root = NewWorkspaceInfo(Repo(vcs::Vcs::Git, repo_root), repo_root);
  EXPECT_TRUE(at_root.Valid());
  EXPECT_TRUE(at_root.WorkspaceFolderIsGitRoot());
  EXPECT_TRUE(at_root.customization_root_dir.IsZero());

  WorkspaceInfo below = NewWorkspaceInfo(Repo(vcs::Vcs::Git, repo_root, "org/proj"), sub);
  EXPECT_FALSE(below.WorkspaceFolderIsGitRoot());
  EXPECT_EQ(Rel(below.GetBaseFolder()), "r");
  EXPECT_EQ(Rel(below.GetCustomizationRootDir()), "r");
  EXPECT_EQ(Rel(below.MaybeGitRoot()), "r");
  EXPECT_EQ(below.GetCorpusName(), "org/proj");

  // A cloud workspace keeps its customizations below the first segment of its name.
  WorkspaceInfo wyrp = NewWorkspaceInfo(Repo(vcs::Vcs::Wyrp, repo_root, "alpha/beta/gamma"), sub);
  EXPECT_EQ(Rel(wyrp.customization_root_dir), "r/alpha");
  EXPECT_EQ(Rel(wyrp.GetCustomizationRootDir()), "r/alpha");
  EXPECT_FALSE(wyrp.WorkspaceFolderIsGitRoot());
  EXPECT_TRUE(wyrp.MaybeGitRoot().IsZero());
  WorkspaceInfo unnamed = NewWorkspaceInfo(Repo(vcs::Vcs::Wyrp, repo_root), sub);
  EXPECT_EQ(Rel(unnamed.customization_root_dir), "r");

  // A zero repository root falls back to the folder.
  WorkspaceInfo rootless = NewWorkspaceInfo(Repo(vcs::Vcs::Unknown, fs::Path()), sub);
  EXPECT_EQ(Rel(rootless.GetBaseFolder()), "r/sub");
  EXPECT_EQ(Rel(rootless.GetCustomizationRootDir()), "r/sub");
}

TEST(WorkspaceInfosTest, SetKeepsPositionDeleteRemovesAll) {
  WorkspaceInfos infos;
  fs::Path a = fs::local::LocalPath("/a").value();
  infos.Set(fs::Uri("file:///a"), WorkspaceInfo{});
  infos.Set(fs::Uri("file:///b"), WorkspaceInfo{});
  infos.Set(fs::Uri("file:///a"), WorkspaceInfo{nullptr, a, fs::Path()});
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos.URIs()[0].String(), "file:///a");
  auto [got, found] = infos.Get("file:///a");
  EXPECT_TRUE(found);
  EXPECT_EQ(got.WorkspaceFolder.DisplayString(), "/a");
  EXPECT_FALSE(infos.Get("file:///c").second);
  infos.Delete("file:///a");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos.URIs()[0].String(), "file:///b");
}

TEST_F(WorkspaceInfoTest, InfosForURIsResolveRepositoriesOncePerFolder) {
  GitInit("repo");
  Mkdir("repo/sub");
  Mkdir("plain");
  std::vector<std::string> uris = {dir_.Join("repo/sub").UriString(),
                                   dir_.Join("plain").UriString(),
                                   dir_.Join("repo/sub").UriString()};
  Result<WorkspaceInfos> infos = WorkspaceInfosForURIs(ctx_, uris, fs_);
  ASSERT_TRUE(infos.ok()) << infos.error().Message();
  ASSERT_EQ(infos->size(), 2u);
  auto [sub, found] = infos->Get(uris[0]);
  ASSERT_TRUE(found);
  EXPECT_EQ(sub.GetVcs(), vcs::Vcs::Git);
  EXPECT_EQ(Rel(sub.GetBaseFolder()), "repo");
  EXPECT_EQ(Rel(infos->Get(uris[1]).first.GetBaseFolder()), "plain");
  EXPECT_EQ(infos->Get(uris[1]).first.GetVcs(), vcs::Vcs::Unknown);

  // Both forms fail on a URI text that does not parse.
  std::vector<std::string> bad = {uris[0], "file:///a%zz"};
  EXPECT_FALSE(WorkspaceInfosForURIs(ctx_, bad, fs_).ok());
  EXPECT_FALSE(WorkspaceInfosForURIsBestEffort(ctx_, bad, fs_).ok());
}

// A file system that knows the repositories of its folders itself.
class KnowingFS : public testutil::ForwardingFS, public KnownRepositoryFS {
 public:
  KnowingFS(fs::FileSystemPtr base, std::string uri, vcs::RepositoryPtr repo)
      : ForwardingFS(std::move(base)), uri_(std::move(uri)), repo_(std::move(repo)) {}
  std::pair<vcs::RepositoryPtr, bool> KnownRepository(const fs::Uri& uri) const override {
    if (uri.String() == uri_) return {repo_, true};
    return {nullptr, uri.String() == "null-but-found"};
  }

 private:
  std::string uri_;
  vcs::RepositoryPtr repo_;
};

TEST_F(WorkspaceInfoTest, KnownRepositoryComesBeforeTheCaches) {
  Mkdir("known");
  Mkdir("other");
  fs::Path known = dir_.Join("known");
  vcs::RepositoryPtr repo = Repo(vcs::Vcs::Wyrp, known, "team/x");
  // Wrapped once more by a decorator: the capability is found through wrappers.
  auto knowing = std::make_shared<KnowingFS>(fs_, known.UriString(), repo);
  auto outer = std::make_shared<fs::local::FSWithLogging>(knowing);
  std::vector<std::string> uris = {known.UriString(), dir_.Join("other").UriString()};
  Result<WorkspaceInfos> infos = WorkspaceInfosForURIs(ctx_, uris, outer);
  ASSERT_TRUE(infos.ok()) << infos.error().Message();
  WorkspaceInfo got = infos->Get(uris[0]).first;
  EXPECT_EQ(got.Repository, repo);
  EXPECT_EQ(Rel(got.customization_root_dir), "known/team");
  // Not known: the caches detect it.
  EXPECT_EQ(infos->Get(uris[1]).first.GetVcs(), vcs::Vcs::Unknown);
  EXPECT_EQ(Rel(infos->Get(uris[1]).first.GetBaseFolder()), "other");
}

// A local file system whose paths have no local form, so repository detection finds a git
// repository and then fails to resolve it. Paths parsed from URIs stay on this wrapper.
class NoLocalPathFS : public KnowingFS,
                      public fs::LocalFS,
                      public fs::NewPathFromURIFS,
                      public std::enable_shared_from_this<NoLocalPathFS> {
 public:
  explicit NoLocalPathFS(fs::FileSystemPtr base) : KnowingFS(std::move(base), "", nullptr) {}
  Result<std::string> LocalPath(std::string_view,
                                std::span<const fs::LocalPathExemption>) const override {
    return errors::Newf("no local paths here");
  }
  Result<fs::Path> NewPathFromURI(std::string_view uri) const override {
    HOV_ASSIGN_OR_RETURN(fs::Path p,
                         fs::AsFS<fs::NewPathFromURIFS>(Unwrap())->NewPathFromURI(uri));
    return fs::Path::OnFS(std::const_pointer_cast<NoLocalPathFS>(shared_from_this()),
                          p.RawPath());
  }
};

TEST_F(WorkspaceInfoTest, BestEffortFallsBackWhenResolutionFails) {
  GitInit("repo");
  Mkdir("plain");
  auto failing = std::make_shared<NoLocalPathFS>(fs_);
  std::vector<std::string> uris = {dir_.Join("repo").UriString(), dir_.Join("plain").UriString()};

  Result<WorkspaceInfos> strict = WorkspaceInfosForURIs(ctx_, uris, failing);
  ASSERT_FALSE(strict.ok());
  EXPECT_THAT(strict.error().Message(), HasSubstr("no local paths here"));

  Result<WorkspaceInfos> infos = WorkspaceInfosForURIsBestEffort(ctx_, uris, failing);
  ASSERT_TRUE(infos.ok()) << infos.error().Message();
  ASSERT_EQ(infos->size(), 2u);
  auto [repo, found] = infos->Get(uris[0]);
  ASSERT_TRUE(found);
  ASSERT_NE(repo.Repository, nullptr);
  EXPECT_EQ(repo.GetVcs(), vcs::Vcs::Unknown);
  EXPECT_EQ(repo.Repository->RepoInfo->root_folder.UriString(), uris[0]);
  EXPECT_EQ(repo.Repository->RepoInfo->computed_repo_name, "");
  EXPECT_EQ(repo.WorkspaceFolder.UriString(), uris[0]);
  EXPECT_TRUE(repo.customization_root_dir.IsZero());
  // The folder that resolves keeps its own answer.
  EXPECT_EQ(infos->Get(uris[1]).first.GetBaseFolder().UriString(), uris[1]);
}

TEST_F(WorkspaceInfoTest, SafePathFromURI) {
  Result<fs::Path> ok = SafePathFromURI(dir_.Join("a b").UriString(), fs_);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(Rel(*ok), "a b");

  // A one-letter scheme is served by no file system (other schemes reach an unreachable one).
  Result<fs::Path> scheme = SafePathFromURI("c:/x/y.txt", fs_);
  ASSERT_FALSE(scheme.ok());
  EXPECT_TRUE(Is(scheme.error(), fs::ErrIgnoreURI));
  EXPECT_FALSE(Is(scheme.error(), fs::ErrUnknownURIScheme));

  Result<fs::Path> broken = SafePathFromURI("file:///a%zz", fs_);
  ASSERT_FALSE(broken.ok());
  EXPECT_FALSE(Is(broken.error(), fs::ErrIgnoreURI));
}

TEST(BestWorkspacePathTest, DeepestContainingWorkspaceWins) {
  auto p = [](const char* s) { return fs::local::LocalPath(s).value(); };
  std::vector<fs::Path> ws = {p("/a"), p("/a/b"), p("/a/b")};
  struct Case {
    const char* file;
    const char* want;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b"}, {"/a/x.txt", "/a"}, {"/z.txt", ""}, {"/ab/x", ""}};
  for (const Case& c : cases) {
    fs::Path got = GetBestWorkspacePath(p(c.file), ws);
    EXPECT_EQ(got.IsZero() ? "" : got.DisplayString(), c.want) << c.file;
  }
  // The earliest of equally deep candidates.
  std::vector<fs::Path> twins = {fs::Path::OnFS(ws[1].GetFS(), "a/b"), ws[2]};
  EXPECT_EQ(GetBestWorkspacePath(p("/a/b/c"), twins).GetFS(), twins[0].GetFS());
}

class FakeClient : public WorkspaceInfoClient {
 public:
  explicit FakeClient(WorkspaceInfos infos) : infos_(std::move(infos)) {}
  gitignore::GitIgnoreV2Ptr GetGitIgnore() const override { return nullptr; }
  WorkspaceInfos GetWorkspaceInfos() const override { return infos_; }
  Result<WorkspaceInfos> GetWorkspaceInfosForURIs(const Context&,
                                                  std::span<const std::string>) const override {
    return infos_;
  }

 private:
  WorkspaceInfos infos_;
};

TEST_F(WorkspaceInfoTest, BestMatchingWorkspacePrefersTheFilesOwnGitRoot) {
  GitInit("outer");
  GitInit("outer/lib");  // a nested repository, as a submodule checkout is
  Touch("outer/lib/src/f.cc");
  Touch("outer/top.cc");
  Mkdir("outer/fake/.git");  // not a repository: no HEAD, objects or refs
  Touch("outer/fake/g.cc");
  std::vector<std::string> uris = {dir_.Join("outer").UriString()};
  auto client =
      std::make_shared<FakeClient>(WorkspaceInfosForURIs(ctx_, uris, fs_).value());

  struct Case {
    const char* file;
    bool prefer;
    const char* root;
  };
  const Case cases[] = {
      {"outer/lib/src/f.cc", true, "outer/lib"},
      {"outer/lib/src/f.cc", false, "outer"},
      {"outer/top.cc", true, "outer"},
      {"outer/fake/g.cc", true, "<zero>"},
  };
  for (const Case& c : cases) {
    Result<BestWorkspaceMatch> got =
        GetBestMatchingWorkspaceForFile(ctx_, client, fs_, c.prefer, dir_.Join(c.file));
    ASSERT_TRUE(got.ok()) << c.file << ": " << got.error().Message();
    EXPECT_EQ(Rel(got->RepoRoot), c.root) << c.file << " prefer=" << c.prefer;
    EXPECT_EQ(Rel(got->Info.WorkspaceFolder), "outer");
  }

  Result<BestWorkspaceMatch> outside =
      GetBestMatchingWorkspaceForFile(ctx_, client, fs_, true, dir_.Join("elsewhere.txt"));
  ASSERT_FALSE(outside.ok());
  EXPECT_TRUE(Is(outside.error(), ErrNoWorkspaceFound));

  Result<BestWorkspaceMatch> no_client =
      GetBestMatchingWorkspaceForFile(ctx_, nullptr, fs_, true, dir_.Join("outer/top.cc"));
  ASSERT_FALSE(no_client.ok());
  EXPECT_EQ(no_client.error().Message(), "no client");
}

TEST_F(WorkspaceInfoTest, ValidRepoRootUnderstandsLinkedWorktrees) {
  GitInit("main");
  Git("main", {"commit", "-q", "--allow-empty", "-m", "init"});
  Git("main", {"worktree", "add", "-q", dir_.Join("wt").LocalPath().value()});
  Mkdir("main/sub");
  Touch("dangling/.git");  // a ".git" file that names nothing

  EXPECT_TRUE(IsValidRepoRoot(ctx_, dir_.Join("main")));
  EXPECT_TRUE(IsValidRepoRoot(ctx_, dir_.Join("wt")));
  EXPECT_FALSE(IsValidRepoRoot(ctx_, dir_.Join("main/sub")));  // never searches upwards
  EXPECT_FALSE(IsValidRepoRoot(ctx_, dir_.Join("dangling")));
  EXPECT_FALSE(IsValidRepoRoot(ctx_, fs::Path()));
}

TEST(SharedVcsCacheTest, OneCachePerFileSystemAndATableOfSixteen) {
  fs::FileSystemPtr first = fs::local::NewFS();
  std::shared_ptr<vcs::VcsCache> c1 = GetSharedVcsCache(first);
  EXPECT_EQ(GetSharedVcsCache(first), c1);
  EXPECT_NE(GetSharedVcsCache(fs::local::NewFS()), c1);  // another file-system value

  std::vector<fs::FileSystemPtr> keep;
  while (SharedVcsCacheCount() < 16) {
    keep.push_back(fs::local::NewFS());
    GetSharedVcsCache(keep.back());
  }
  keep.push_back(fs::local::NewFS());
  GetSharedVcsCache(keep.back());
  EXPECT_EQ(SharedVcsCacheCount(), 1u);
  // The dropped cache stays usable by its holder.
  EXPECT_TRUE(c1->GetRepositoryForDir(Context::Background(), fs::local::TempDir()).ok());
  // Invalidation never creates a cache.
  InvalidateSharedVcsCachePath(fs::local::LocalPath("/x/y").value());
  EXPECT_EQ(SharedVcsCacheCount(), 1u);
}

}  // namespace
}  // namespace hov::workspace_manager
