#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/exec/exec.h"
#include "fs/local/local.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"
#include "vcs/repository.h"
#include "vcs/vcs.h"
#include "vcs/vcs_cache.h"

namespace hov::vcs {
namespace {

class VcsTest : public ::testing::Test {
 protected:
  void Mkdir(const std::string& rel) { tmp_.Mkdir(rel); }
  void Touch(const std::string& rel) { tmp_.Write(rel, "x"); }
  void GitInit(const std::string& rel) {
    Mkdir(rel);
    exec::Cmd cmd = exec::Command("git", {"init", "-q", dir_.Join(rel).LocalPath().value()});
    Result<std::string> out = cmd.CombinedOutput();
    ASSERT_TRUE(out.ok()) << out.error().Message();
  }
  std::string Rel(const fs::Path& p) {
    if (p.IsZero()) return "<zero>";
    return p.RelativeTo(dir_) ? p.RelativeTo(dir_)->String() : p.DisplayString();
  }

  Context ctx_ = Context::Background();
  testutil::TempDir tmp_{"vcs_test"};
  fs::Path dir_ = fs::local::LocalPath(tmp_.path()).value();
};

TEST_F(VcsTest, DetectionMarkers) {
  GitInit("plain");                   // a real repository
  Mkdir("nohead/.git");               // a ".git" without HEAD is no marker
  Touch("worktree/.git");             // a linked worktree's ".git" file
  GitInit("outer");
  GitInit("outer/inner");             // the inner repository wins
  GitInit("jj");
  Mkdir("jj/.jj");
  GitInit("jj/sub");                  // colocated jj further up wins
  Mkdir("repo/.repo");
  GitInit("repo/proj");               // ".repo" further up wins
  Mkdir("hg/.hg");
  GitInit("hg/g");                    // the git candidate is kept when ".hg" is reached
  Mkdir("hgonly/.hg");
  Mkdir("vtws/.vtws");
  Mkdir("korin/.vtws");
  Touch("korin/.vtws/p4_client_name");

  struct Case {
    std::string path;
    Vcs vcs;
    std::string root;
  };
  const std::vector<Case> cases = {
      {"plain/a/b", Vcs::Git, "plain"},
      {"worktree/x", Vcs::Git, "worktree"},
      {"outer/inner/src", Vcs::Git, "outer/inner"},
      {"jj/sub/x", Vcs::JJ_Git, "jj"},
      {"repo/proj/x", Vcs::Repo, "repo"},
      {"hg/g/x", Vcs::Git, "hg/g"},
      {"hgonly/x", Vcs::Unknown, "hgonly"},
      {"vtws/x", Vcs::Unknown, "vtws"},
      {"korin/x", Vcs::Korin, "korin"},
  };
  for (const Case& c : cases) {
    Mkdir(c.path);
    VcsAndRoot got = GetVcsAndRepoRootFromPath(ctx_, dir_.Join(c.path));
    EXPECT_EQ(String(got.vcs), String(c.vcs)) << c.path;
    EXPECT_EQ(Rel(got.root), c.root) << c.path;
  }
  Mkdir("nohead/x");
  VcsAndRoot none = GetVcsAndRepoRootFromPath(ctx_, dir_.Join("nohead/x"));
  // Above the temporary directory there may be anything; what matters is that the headless
  // ".git" was not taken.
  EXPECT_FALSE(none.root.IsRelativeTo(dir_));

  // Deeper than 20 levels below the only repository: not found.
  std::string deep = "plain";
  for (int i = 0; i < 21; ++i) deep += "/d";
  Mkdir(deep);
  EXPECT_FALSE(GetVcsAndRepoRootFromPath(ctx_, dir_.Join(deep)).root.IsRelativeTo(dir_));
}

TEST_F(VcsTest, DevVfsSwitchesDetectionOff) {
  GitInit("r");
  ::setenv("TREVOXA_DEV_VFS", "1", 1);
  VcsAndRoot got = GetVcsAndRepoRootFromPath(ctx_, dir_.Join("r"));
  ::unsetenv("TREVOXA_DEV_VFS");
  EXPECT_EQ(got.vcs, Vcs::Unknown);
  EXPECT_TRUE(got.root.IsZero());
}

TEST(VcsKindTest, Names) {
  EXPECT_EQ(String(Vcs::JJ_Git), "JJ_Git");
  EXPECT_EQ(String(Vcs::Wyrp), "Wyrp");
  EXPECT_EQ(String(static_cast<Vcs>(42)), "Unknown");
  EXPECT_EQ(Sprintf("%v", Vcs::Repo), "Repo");
}

TEST_F(VcsTest, CacheRemembersAndInvalidatesByRoot) {
  GitInit("a");
  Mkdir("a/sub");
  Mkdir("plain");
  VcsCache cache;
  Result<RepositoryPtr> sub = cache.GetRepositoryForDir(ctx_, dir_.Join("a/sub"));
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ((*sub)->GetVcs(), Vcs::Git);
  EXPECT_EQ(Rel((*sub)->GetRootDir()), "a");
  // Not a repository: kind Unknown rooted at the directory itself.
  Result<RepositoryPtr> plain = cache.GetRepositoryForDir(ctx_, dir_.Join("plain"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ((*plain)->GetVcs(), Vcs::Unknown);
  EXPECT_EQ(Rel((*plain)->GetRootDir()), "plain");

  // A hit hands back the very same record.
  EXPECT_EQ(cache.GetRepositoryForDir(ctx_, dir_.Join("a/sub")).value(), *sub);

  // A configuration file inside the repository's root forgets repositories rooted at or below
  // it, and nothing else.
  cache.InvalidatePath(dir_.Join("a/.trevoxa.yaml"));
  EXPECT_NE(cache.GetRepositoryForDir(ctx_, dir_.Join("a/sub")).value(), *sub);
  EXPECT_EQ(cache.GetRepositoryForDir(ctx_, dir_.Join("plain")).value(), *plain);
  // Deeper than the root: the repository stays.
  RepositoryPtr again = cache.GetRepositoryForDir(ctx_, dir_.Join("a/sub")).value();
  cache.InvalidatePath(dir_.Join("a/sub/trevoxa.yml"));
  EXPECT_EQ(cache.GetRepositoryForDir(ctx_, dir_.Join("a/sub")).value(), again);
}

TEST_F(VcsTest, CacheEvictsLeastRecentlyUsed) {
  VcsCache cache;
  std::vector<RepositoryPtr> first;
  for (int i = 0; i <= VcsCache::kMaxRepositories; ++i) {
    Mkdir("d" + std::to_string(i));
    first.push_back(cache.GetRepositoryForDir(ctx_, dir_.Join("d" + std::to_string(i))).value());
  }
  // d0 was the oldest of 65 and is detected afresh; the most recent stays.
  EXPECT_NE(cache.GetRepositoryForDir(ctx_, dir_.Join("d0")).value(), first[0]);
  EXPECT_EQ(cache.GetRepositoryForDir(ctx_, dir_.Join("d64")).value(), first[64]);
}

}  // namespace
}  // namespace hov::vcs
