#include "fs/workspace_manager/traversal.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "base/exec/exec.h"
#include "fs/local/local.h"
#include "gitignore/gitignore.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::workspace_manager {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class TraversalTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fs::local::LocalPath(tmp_.path()).value(); }
  testutil::TempDir tmp_{"traversal_test"};

  void Mkdir(const std::string& rel) { ASSERT_FALSE(dir_.Join(rel).MkdirAll(ctx_, 0755)); }
  void Write(const std::string& rel, const std::string& data = "x") {
    fs::Path p = dir_.Join(rel);
    ASSERT_FALSE(p.Dir().MkdirAll(ctx_, 0755));
    ASSERT_FALSE(p.WriteFile(ctx_, data, 0644));
  }
  void GitInit(const std::string& rel) {
    Mkdir(rel);
    exec::Cmd cmd = exec::Command("git", {"init", "-q", dir_.Join(rel).LocalPath().value()});
    ASSERT_TRUE(cmd.CombinedOutput().ok());
  }
  // The listed files relative to root.
  std::vector<std::string> Listed(const WorkspaceFiles& got, const fs::Path& root) {
    std::vector<std::string> out;
    got.files.Keys()([&](const fs::Uri& uri) {
      fs::Path p = fs::PathFromURIAndFS(uri, dir_.GetFS());
      out.push_back(p.RelativeTo(root)->String());
    });
    return out;
  }

  Context ctx_ = Context::Background();
  fs::Path dir_;
};

TEST_F(TraversalTest, ShouldIgnorePathGivesTheReason) {
  GitInit("w");
  Write("w/.gitignore", "build/\n*.log\n");
  Write("w/photo.PNG");
  Write("w/photo.png");
  Write("w/archive.tar.gif");
  Write("w/src/main.cc");
  Write("w/.cache/x.txt");
  Write("w/app.log");
  Mkdir("w/src/dir");
  gitignore::GitIgnoreV2Ptr rules = gitignore::NewGitIgnore(".gitignore");
  const fs::Path w = dir_.Join("w");

  struct Case {
    std::string path;
    ShouldIgnorePathOptions opts;
    std::string want;  // "" keeps the path
  };
  const std::vector<Case> cases = {
      {"w/photo.PNG", {rules, false, false, w}, ""},
      {"w/photo.png", {rules, false, false, w}, "is an image: content not valid for parsing"},
      {"w/archive.tar.gif", {nullptr, false, false, w}, "is an image"},
      {"w/src/main.cc", {rules, true, true, fs::Path()}, ""},
      {"w/src/dir", {nullptr, true, false, w}, "is a directory: content not valid for parsing"},
      {"w/src/dir", {nullptr, false, false, w}, ""},
      {"w/.cache/x.txt", {nullptr, false, false, w}, "is hidden: ignore uri"},
      {"w/app.log", {rules, false, false, w}, "path is ignored by .gitignore: "},
      // A missing path fails on its stat unless stat failures are allowed; then the rules are
      // asked about it as a file and as a directory ("build/" matches directories only).
      {"w/build", {rules, false, false, w}, "no such file or directory"},
      {"w/build", {rules, false, true, w}, "path is ignored by .gitignore"},
      {"w/gone.txt", {rules, false, true, w}, ""},
  };
  for (const Case& c : cases) {
    Error err = ShouldIgnorePath(ctx_, dir_.Join(c.path), c.opts);
    if (c.want.empty()) {
      EXPECT_FALSE(err) << c.path << ": " << err.Message();
    } else {
      ASSERT_TRUE(err) << c.path;
      EXPECT_THAT(err.Message(), ::testing::HasSubstr(c.want)) << c.path;
    }
  }
  EXPECT_TRUE(Is(ShouldIgnorePath(ctx_, dir_.Join("w/photo.png"), {}),
                 fs::ErrContentNotValidForParsing));
  EXPECT_TRUE(Is(ShouldIgnorePath(ctx_, dir_.Join("w/.cache/x.txt"), {}), fs::ErrIgnoreURI));
}

TEST_F(TraversalTest, HiddenComponentsAreJudgedBelowTheBase) {
  Write(".hidden/ws/a.txt");
  const fs::Path ws = dir_.Join(".hidden/ws");
  EXPECT_FALSE(ShouldIgnorePath(ctx_, ws.Join("a.txt"), {nullptr, false, false, ws}));
  EXPECT_TRUE(ShouldIgnorePath(ctx_, ws.Join("a.txt"), {nullptr, false, false, fs::Path()}));
}

TEST_F(TraversalTest, WalkSkipsHiddenIgnoredAndImageEntries) {
  GitInit("w");
  Write("w/.gitignore", "*.log\nout/\n");
  Write("w/a.txt", "hello");
  Write("w/sub/b.txt");
  Write("w/app.log");
  Write("w/out/gen.txt");
  Write("w/pic.jpg");
  Write("w/.cache/c.txt");
  Write("w/node_modules/m.js");
  Write("w/.github/ci.yml");
  const fs::Path w = dir_.Join("w");
  gitignore::GitIgnoreV2Ptr rules = gitignore::NewGitIgnore(".gitignore");

  WorkspaceFiles got = ComputeWorkspaceFiles(ctx_, w, rules);
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_THAT(Listed(got, w), ElementsAre(".github/ci.yml", ".gitignore", "a.txt", "sub/b.txt"));
  const FileDetail* a = got.files.Find(w.Join("a.txt").Uri());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, 5);
  EXPECT_FALSE(a->is_dir);

  // Ignoring nothing lists everything, git internals included.
  WorkspaceFiles all = ComputeWorkspaceFilesWithLimit(ctx_, w, rules, 0, true);
  ASSERT_FALSE(all.err);
  std::vector<std::string> listed = Listed(all, w);
  for (const char* f : {"app.log", "out/gen.txt", "pic.jpg", ".cache/c.txt", "node_modules/m.js",
                        ".git/HEAD"}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), f), listed.end()) << f;
  }

  // A zero root lists nothing and succeeds.
  WorkspaceFiles zero = ComputeWorkspaceFiles(ctx_, fs::Path(), rules);
  EXPECT_FALSE(zero.err);
  EXPECT_EQ(zero.files.Size(), 0u);
}

TEST_F(TraversalTest, HiddenWorkspaceFolderListsNothingUnlessIgnoringNothing) {
  Write(".ws/a.txt");
  const fs::Path ws = dir_.Join(".ws");
  EXPECT_EQ(ComputeWorkspaceFiles(ctx_, ws, nullptr).files.Size(), 0u);
  EXPECT_EQ(ComputeWorkspaceFilesWithLimit(ctx_, ws, nullptr, 0, true).files.Size(), 1u);
}

// The walk judges each entry from its directory's rules; its listing must be git's own for the
// same tree (no hidden or image names here, which the walk leaves out on its own account).
TEST_F(TraversalTest, ListingUnderGitIgnoreIsGitsListing) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> ignore_files;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"nested files, negation, anchors and directories",
       {{".gitignore", "*.o\nbuild/\n/top.txt\ndoc/**/*.pdf\n"},
        {"sub/.gitignore", "!keep.o\n/local\n"}},
       {"a.o", "top.txt", "x/top.txt", "build/f", "x/build/f", "doc/a/b.pdf", "doc/b.pdf",
        "sub/keep.o", "sub/x.o", "sub/local", "sub/d/local", "src/main.cc"}},
      {"whitelist idiom",
       {{".gitignore", "*\n!*/\n!.gitignore\n"}, {"sub/.gitignore", "!*.c\n"}},
       {"top.c", "sub/a.c", "sub/a.h", "sub/deep/b.c", "sub/deep/b.h"}},
      {"rule naming the ignore files and bytes that are not UTF-8",
       {{".gitignore", "# r\xe8gles\n.gitignore\n"}, {"d/.gitignore", "y\ncaf\xe9*\n"}},
       {"d/y", "y", "d/caf\xe9.txt", "d/caf\xc3\xa9.txt"}},
      {"doubled slashes", {{".gitignore", "a//b\nd//\n"}}, {"a/b", "d/f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir tmp("traversal_git");
    const fs::Path w = fs::local::LocalPath(tmp.path()).value();
    exec::Cmd init = exec::Command("git", {"init", "-q", tmp.path()});
    ASSERT_TRUE(init.CombinedOutput().ok());
    for (const auto& [file, content] : c.ignore_files) tmp.Write(file, content);
    for (const std::string& file : c.files) tmp.Write(file, "x");

    exec::Cmd ls = exec::Command("git", {"-C", tmp.path(), "ls-files", "--others",
                                         "--exclude-standard", "-z"});
    ls.Env = std::vector<std::string>{"HOME=" + tmp.path(), "GIT_CONFIG_NOSYSTEM=1",
                                      "PATH=/usr/bin:/bin"};
    Result<std::string> out = ls.Output();
    ASSERT_TRUE(out.ok()) << out.error().Message();
    std::vector<std::string> want;
    for (std::string_view rest = *out; !rest.empty();) {
      size_t end = rest.find('\0');
      want.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    std::sort(want.begin(), want.end());

    WorkspaceFiles got = ComputeWorkspaceFiles(ctx_, w, gitignore::NewGitIgnore(".gitignore"));
    ASSERT_FALSE(got.err) << got.err.Message();
    std::vector<std::string> listed;
    got.files.Keys()([&](const fs::Uri& uri) {
      listed.push_back(fs::PathFromURIAndFS(uri, w.GetFS()).RelativeTo(w)->String());
    });
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, want);
  }
}

TEST_F(TraversalTest, LimitCountsExaminedEntriesAndKeepsThePartialResult) {
  Write("w/a");
  Write("w/b");
  const fs::Path w = dir_.Join("w");
  // The root and two files: exactly the limit.
  WorkspaceFiles fits = ComputeWorkspaceFilesWithLimit(ctx_, w, nullptr, 3, false);
  EXPECT_FALSE(fits.err);
  EXPECT_EQ(fits.files.Size(), 2u);

  Write("w/c");
  WorkspaceFiles over = ComputeWorkspaceFilesWithLimit(ctx_, w, nullptr, 3, false);
  ASSERT_TRUE(over.err);
  EXPECT_TRUE(Is(over.err, ErrWorkspaceTraversalLimitReached));
  EXPECT_THAT(Listed(over, w), ElementsAre("a", "b"));

  // Skipped entries count too: a hidden directory uses up the last slot.
  Write("v/.hidden/x");
  Write("v/z");
  WorkspaceFiles hidden = ComputeWorkspaceFilesWithLimit(ctx_, dir_.Join("v"), nullptr, 2, false);
  EXPECT_TRUE(Is(hidden.err, ErrWorkspaceTraversalLimitReached));
  EXPECT_EQ(hidden.files.Size(), 0u);
}

// A listing of many files reads their information off the walking thread; every file must still
// come back once with its own size, and a limit must keep exactly the files walked before it.
TEST_F(TraversalTest, LargeListingKeepsEachFilesSizeAndStopsAtTheLimit) {
  const fs::Path w = dir_.Join("w");
  for (int d = 0; d < 8; ++d) {
    for (int f = 0; f < 150; ++f) {
      // The size tells the files apart: a result given to the wrong file shows.
      Write(Sprintf("w/d%d/f%03d", d, f), std::string(1 + d * 150 + f, 'x'));
    }
  }
  WorkspaceFiles got = ComputeWorkspaceFiles(ctx_, w, nullptr);
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.files.Size(), 8u * 150u);
  for (int d = 0; d < 8; ++d) {
    for (int f = 0; f < 150; ++f) {
      const FileDetail* detail = got.files.Find(w.Join(Sprintf("d%d/f%03d", d, f)).Uri());
      ASSERT_NE(detail, nullptr) << d << "/" << f;
      EXPECT_EQ(detail->size, 1 + d * 150 + f);
    }
  }

  // The root, five directories and 700 files: the walk stops inside d4, after d4/f099.
  WorkspaceFiles cut = ComputeWorkspaceFilesWithLimit(ctx_, w, nullptr, 1 + 5 + 700, false);
  EXPECT_TRUE(Is(cut.err, ErrWorkspaceTraversalLimitReached));
  std::vector<std::string> listed = Listed(cut, w);
  ASSERT_EQ(listed.size(), 700u);
  EXPECT_EQ(listed.front(), "d0/f000");
  EXPECT_EQ(listed.back(), "d4/f099");
}

TEST_F(TraversalTest, VisitErrorsEndTheWalkExceptVanishedFiles) {
  Write("w/a");
  Write("w/b");
  const fs::Path w = dir_.Join("w");
  std::vector<std::string> seen;
  Error err = VisitWorkspaceFilesWithLimit(
      ctx_, w, nullptr, 0, false, [&](const fs::Path& p, const fs::DirEntry&) -> Error {
        seen.push_back(p.Name());
        return errors::Wrapf(fs::ErrNotExist, "gone");
      });
  EXPECT_FALSE(err);
  EXPECT_THAT(seen, ElementsAre("a", "b"));

  seen.clear();
  err = VisitWorkspaceFilesWithLimit(ctx_, w, nullptr, 0, false,
                                     [&](const fs::Path& p, const fs::DirEntry&) -> Error {
                                       seen.push_back(p.Name());
                                       return New("boom");
                                     });
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "boom");
  EXPECT_THAT(seen, ElementsAre("a"));

  // A root that does not exist is passed over.
  EXPECT_FALSE(VisitWorkspaceFilesWithLimit(ctx_, dir_.Join("missing"), nullptr, 0, false,
                                            [](const fs::Path&, const fs::DirEntry&) {
                                              return Error();
                                            }));
}

std::vector<fs::Uri> Uris(std::initializer_list<const char*> texts) {
  std::vector<fs::Uri> out;
  for (const char* t : texts) out.emplace_back(t);
  return out;
}

TEST(MaximalRootsTest, NestedAndDuplicateRootsCollapseLocalFirst) {
  fs::FileSystemPtr fs = fs::local::NewFS();
  std::vector<fs::Uri> roots =
      Uris({"file:///z", "file:///a/b", "abc://host/x", "file:///a", "file:///a", "file:///ab"});
  std::vector<std::string> got;
  for (const fs::Path& p : MaximalRoots(roots, fs)) got.push_back(p.UriString());
  EXPECT_THAT(got, ElementsAre("file:///a", "file:///ab", "file:///z", "abc://host/x"));
}

TEST(ComputeDirectoriesTest, PostOrderTotalsPerMaximalRoot) {
  fs::FileSystemPtr fs = fs::local::NewFS();
  radix::UriTree<WorkspaceFileInfo> files;
  auto add = [&](const char* uri, int64_t size) {
    files.Insert(fs::Uri(uri), WorkspaceFileInfo{MinimalFileInfo(size, absl::Time(), false)});
  };
  add("file:///w/a/x", 10);
  add("file:///w/a/y", 5);
  add("file:///w/b/z", 1);
  add("file:///w/a.b/q", 2);   // sorts before "a/": "." is below "/"
  add("file:///w/a/c/d", 4);
  add("file:///v/top", 7);     // a second root
  add("file:///elsewhere", 9); // under no root
  add("file:///f.txt", 3);     // a root that is itself a file yields nothing

  std::vector<fs::Uri> roots = Uris({"file:///w", "file:///w/a", "file:///v", "file:///f.txt"});
  std::vector<std::string> got;
  ComputeDirectories(roots, fs, files, [&](const fs::Uri& dir, const WorkspaceDirInfo& info) {
    got.push_back(Sprintf("%s %d %d", dir.String(), info.num_files, info.NumBytes));
    return true;
  });
  EXPECT_THAT(got, ElementsAre("file:///v 1 7", "file:///w/a.b 1 2", "file:///w/a/c 1 4",
                               "file:///w/a 3 19", "file:///w/b 1 1", "file:///w 5 22"));

  // The consumer stops: nothing more is yielded.
  got.clear();
  ComputeDirectories(roots, fs, files, [&](const fs::Uri& dir, const WorkspaceDirInfo&) {
    got.push_back(dir.String());
    return got.size() < 2;
  });
  EXPECT_THAT(got, ElementsAre("file:///v", "file:///w/a.b"));

  // No roots: nothing.
  got.clear();
  ComputeDirectories({}, fs, files, [&](const fs::Uri& dir, const WorkspaceDirInfo&) {
    got.push_back(dir.String());
    return true;
  });
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace hov::workspace_manager
