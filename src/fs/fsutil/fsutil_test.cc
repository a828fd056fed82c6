#include "fs/fsutil/fsutil.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/errors/panic.h"
#include "fs/fsutil/hidden.h"
#include "fs/fsutil/rodez.h"
#include "fs/symlink.h"
#include "fs/local/local.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::fs {
namespace {

using ::testing::HasSubstr;

// A fresh directory below the temporary directory, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = local::LocalPath(os_dir_).value(); }

  void Touch(const std::string& rel) {
    Path p = dir_.Join(rel);
    ASSERT_FALSE(p.Dir().MkdirAll(ctx_, 0755));
    ASSERT_FALSE(p.WriteFile(ctx_, "", 0644));
  }
  void Mkdir(const std::string& rel) { ASSERT_FALSE(dir_.Join(rel).MkdirAll(ctx_, 0755)); }

  Context ctx_ = Context::Background();
  testutil::TempDir tmp_{"fsutil_test"};
  const std::string os_dir_ = tmp_.path();
  Path dir_;
};

TEST(HiddenTest, ShouldIgnoreFromPathComponent) {
  struct Case {
    const char* name;
    bool hidden;
  };
  const Case cases[] = {
      {"node_modules", true}, {"foo.min.js", true},  {".venv", true},       {"x.tmp", true},
      {"my.env.local", true}, {"rozer-bin", true},   {".git", true},       {".idea", true},
      {".DS_Store", true},    {".github", false},    {".vscode", false},   {".pellix", false},
      {".agents", false},     {"_agents", false},    {".eslintrc.json", false},
      {".gvmrc", false},      {".", false},          {"src", false},       {"..", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ShouldIgnoreFromPathComponent(c.name), c.hidden) << c.name;
}

TEST_F(TempDirTest, ShouldIgnoreFromPathComponentsLooksBelowBaseOnly) {
  // The base itself sits in a hidden directory; only components below it count.
  const Path base = dir_.Join({".cache", "ws"});
  EXPECT_FALSE(ShouldIgnoreFromPathComponents(base.Join({"src", "a.go"}), base));
  EXPECT_FALSE(ShouldIgnoreFromPathComponents(base, base));
  EXPECT_TRUE(ShouldIgnoreFromPathComponents(base.Join({"web", "node_modules", "x.js"}), base));
  // Outside the base the whole path from the root is looked at.
  EXPECT_TRUE(ShouldIgnoreFromPathComponents(dir_.Join({".cache", "other"}), base.Join("x")));
}

TEST_F(TempDirTest, FindGitRoot) {
  unsetenv("TREVOXA_DEV_VFS");
  Mkdir("repo/.git");
  Touch("repo/.gitignore");
  Touch("repo/a/.gitignore");
  Mkdir("repo/a/b/c");
  const Path deep = dir_.Join({"repo", "a", "b", "c"});
  EXPECT_EQ(FindGitRoot(ctx_, deep).UriString(), dir_.Join("repo").UriString());

  // Without ".git", the highest directory holding ".gitignore".
  Touch("plain/.gitignore");
  Touch("plain/x/.gitignore");
  Mkdir("plain/x/y");
  EXPECT_EQ(FindGitRoot(ctx_, dir_.Join({"plain", "x", "y"})).UriString(),
            dir_.Join("plain").UriString());

  // Neither: the start.
  Mkdir("bare/z");
  EXPECT_EQ(FindGitRoot(ctx_, dir_.Join({"bare", "z"})).UriString(),
            dir_.Join({"bare", "z"}).UriString());

  setenv("TREVOXA_DEV_VFS", "1", 1);
  EXPECT_EQ(FindGitRoot(ctx_, deep).UriString(), deep.UriString());
  unsetenv("TREVOXA_DEV_VFS");
}

TEST_F(TempDirTest, MaybeMakeFile) {
  const Path existing = dir_.Join("keep.txt");
  ASSERT_FALSE(existing.WriteFile(ctx_, "content", 0600));
  EXPECT_FALSE(MaybeMakeFile(ctx_, existing));
  EXPECT_EQ(existing.ReadFile(ctx_).value(), "content");

  const Path fresh = dir_.Join({"new", "dir", "f.json"});
  EXPECT_FALSE(MaybeMakeFile(ctx_, fresh));
  Result<FileInfo> info = fresh.Stat(ctx_);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->size, 0);
  EXPECT_TRUE(info->IsRegular());

  // A path below a regular file cannot be made; the error comes back.
  EXPECT_TRUE(MaybeMakeFile(ctx_, existing.Join("below")));
}

TEST_F(TempDirTest, GetImpliedBaseDirectory) {
  struct Case {
    std::string path, rel;
    std::string want;  // RawPath of the result; empty for an error
  };
  const std::vector<Case> cases = {
      {"a/b/c", "b/c", "a"}, {"a/b/c", "c/d", ""}, {"b/c", "b/c", "."},
      {"ab/c", "b/c", ""},   {"a/b/c", ".", "a/b/c"},
  };
  const Path root = dir_.Root();
  for (const Case& c : cases) {
    Result<Path> got = GetImpliedBaseDirectory(root.Join(c.path), NewRelativePath(c.rel).value());
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok()) << c.path << " " << c.rel;
      EXPECT_EQ(got.error().Message(),
                "relative path " + c.rel + " not found in path " + c.path);
    } else {
      ASSERT_TRUE(got.ok()) << c.path << " " << c.rel;
      EXPECT_EQ(got->RawPath(), c.want);
    }
  }
}

TEST(ConfigDirTest, SetOnceDefaultAndInvalid) {
  std::shared_ptr<local::FS> fs = local::NewOsFS("").value();
  ResetDirectories();
  const std::string pellix = fs->PellixDir().value().RawPath();
  EXPECT_EQ(ConfigDir(*fs).value().RawPath(), pellix + "/config");
  EXPECT_EQ(UserConfigPath(*fs).value().RawPath(), pellix + "/config/config.json");

  SetConfigRelDir("my/conf");
  EXPECT_EQ(ConfigDir(*fs).value().RawPath(), pellix + "/my/conf");
  EXPECT_THROW(SetConfigRelDir("other"), Panic);

  // An empty directory counts as none: the default applies and a later call may still set it.
  ResetDirectories();
  SetConfigRelDir("");
  EXPECT_EQ(ConfigDir(*fs).value().RawPath(), pellix + "/config");
  SetConfigRelDir("my/conf");
  EXPECT_EQ(ConfigDir(*fs).value().RawPath(), pellix + "/my/conf");

  ResetDirectories();
  SetConfigRelDir("/absolute");
  Result<Path> bad = UserConfigPath(*fs);
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().Message(), HasSubstr("must not be absolute: /absolute"));
  ResetDirectories();
}

TEST_F(TempDirTest, ResolveSymlinkInternal) {
  auto resolve = [](const std::string& p) { return ResolveSymlinkInternal(p); };
  Mkdir("real/sub");
  ASSERT_EQ(::symlink((os_dir_ + "/real").c_str(), (os_dir_ + "/link").c_str()), 0);
  // A missing last component: the resolved parent joined with the name.
  EXPECT_EQ(resolve(os_dir_ + "/link/sub/missing.txt").value(),
            os_dir_ + "/real/sub/missing.txt");
  // A relative link to a missing target keeps the rest as written.
  ASSERT_EQ(::symlink("gone/x", (os_dir_ + "/real/dangling").c_str()), 0);
  EXPECT_EQ(resolve(os_dir_ + "/link/dangling/y").value(), os_dir_ + "/real/gone/x/y");

  // Two links pointing at each other.
  ASSERT_EQ(::symlink("b", (os_dir_ + "/a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (os_dir_ + "/b").c_str()), 0);
  Result<std::string> loop = resolve(os_dir_ + "/a/x");
  ASSERT_FALSE(loop.ok());
  EXPECT_THAT(loop.error().Message(), HasSubstr("symlink loop detected at " + os_dir_));

  // A link reached a second time through another route, after it was resolved, is no loop:
  // link/abs -> <dir>/link/missing passes through "link" again.
  ASSERT_EQ(::symlink((os_dir_ + "/link/missing").c_str(), (os_dir_ + "/real/abs").c_str()), 0);
  EXPECT_EQ(resolve(os_dir_ + "/link/abs").value(), os_dir_ + "/real/missing");

  // ".." in a link target goes up from where the link before it points, as the OS does:
  // evil -> esc/../x with esc -> outside/sub names outside/x, whatever the tail.
  Mkdir("ws/app");
  Mkdir("outside/sub");
  Mkdir("outside/x");
  ASSERT_EQ(::symlink((os_dir_ + "/outside/sub").c_str(), (os_dir_ + "/ws/app/esc").c_str()), 0);
  ASSERT_EQ(::symlink("esc/../x", (os_dir_ + "/ws/app/evil").c_str()), 0);
  ASSERT_EQ(::symlink((os_dir_ + "/ws/app/esc/../x").c_str(), (os_dir_ + "/ws/app/evil_abs").c_str()),
            0);
  for (const char* link : {"evil", "evil_abs"}) {
    EXPECT_EQ(resolve(os_dir_ + "/ws/app/" + link + "/new.txt").value(),
              os_dir_ + "/outside/x/new.txt")
        << link;
  }
  // So does ".." in the path itself.
  EXPECT_EQ(resolve(os_dir_ + "/ws/app/esc/../missing/f").value(), os_dir_ + "/outside/missing/f");
}

TEST(RodezTest, IsRodezRoot) {
  struct Case {
    const char* path;
    bool want;
  };
  const Case cases[] = {
      {"/m/head/rodez", true},         {"/m/head/rodez/", true},
      {"/m/head/rodez/a/b", true},     {"/m/head/rodezx", false},
      {"/m/files/head/rodez", true},   {"/m/files/123/rodez/x", true},
      {"/m/files/12a/rodez", false},   {"/m/files//rodez", false},
      {"/m/files/123/rodezz", false},  {"/m/files/123", false},
      {"/other/head/rodez", false},
  };
  for (const Case& c : cases) EXPECT_EQ(rodez_internal::IsRodezRoot("/m", c.path), c.want) << c.path;
}

TEST_F(TempDirTest, PinnedRodezRootFollowsHeadLinkAndCachesIt) {
  Mkdir("files");
  std::shared_ptr<local::FS> fs = local::NewOsFS("").value();
  const std::string unpinned = os_dir_ + "/files/head/rodez/";
  const std::string link = os_dir_ + "/files/head";
  rodez_internal::ResetPinnedRootCache();
  const absl::Time t0 = absl::Now();

  ASSERT_EQ(::symlink("123", link.c_str()), 0);
  EXPECT_EQ(rodez_internal::PinnedRoot(os_dir_, *fs, t0), unpinned);

  HookRestorer pinning = ReplaceRodezPinningEnabled(true);
  EXPECT_EQ(rodez_internal::PinnedRoot(os_dir_, *fs, t0), os_dir_ + "/files/123/rodez/");
  // Within 30 minutes the cached root stays, even when the link moves.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink("124x", link.c_str()), 0);
  EXPECT_EQ(rodez_internal::PinnedRoot(os_dir_, *fs, t0 + absl::Minutes(29)),
            os_dir_ + "/files/123/rodez/");
  // Then the link is read again; a target that is not a number leaves the unpinned root.
  EXPECT_EQ(rodez_internal::PinnedRoot(os_dir_, *fs, t0 + absl::Minutes(31)), unpinned);

  rodez_internal::ResetPinnedRootCache();
}

}  // namespace
}  // namespace hov::fs
