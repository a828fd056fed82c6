#include "fs/walk/walk.h"

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "testing/fs/temp_dir_test.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::fs {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class WalkTest : public testutil::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Write("b.txt");
    Write("a/x.txt");
    Write("a/y.txt");
    Write("a/z/deep.txt");
    Write("c/w.txt");
  }

  // Walks root_, recording "rel" (or "rel!" for a call that carries an error) and answering
  // with decide(rel). Every call must be told the depth of its path.
  std::vector<std::string> Walk(const std::function<Error(const std::string&)>& decide,
                                Error* result = nullptr) {
    std::vector<std::string> seen;
    auto visit = [&](const Path& p, const DirEntry* e, const Error& err, int depth) {
      std::string rel = p.RelativeTo(root_)->String();
      EXPECT_EQ(depth, rel == "." ? 0 : std::count(rel.begin(), rel.end(), '/') + 1) << rel;
      if (err) {
        seen.push_back(rel + "!");
        return Error();
      }
      EXPECT_NE(e, nullptr);
      seen.push_back(rel);
      return decide(rel);
    };
    Error err = WalkDirWithDepth(ctx_, root_, visit);
    if (result) *result = err;
    return seen;
  }
};

TEST_F(WalkTest, DepthFirstInNameOrderWithControls) {
  auto none = [](const std::string&) { return Error(); };
  EXPECT_THAT(Walk(none), ElementsAre(".", "a", "a/x.txt", "a/y.txt", "a/z", "a/z/deep.txt",
                                      "b.txt", "c", "c/w.txt"));

  // SkipDir on a directory skips below it; on a file, the rest of its directory.
  auto skip = [](const std::string& rel) {
    return rel == "a/z" || rel == "a/x.txt" ? Error(SkipDir) : Error();
  };
  EXPECT_THAT(Walk([](const std::string& rel) {
                return rel == "a/z" ? Error(SkipDir) : Error();
              }),
              ElementsAre(".", "a", "a/x.txt", "a/y.txt", "a/z", "b.txt", "c", "c/w.txt"));
  EXPECT_THAT(Walk(skip), ElementsAre(".", "a", "a/x.txt", "b.txt", "c", "c/w.txt"));

  // SkipAll on the first file ends the walk without error.
  Error err;
  EXPECT_THAT(Walk([](const std::string& rel) {
                return rel == "a/x.txt" ? Error(SkipAll) : Error();
              }, &err),
              ElementsAre(".", "a", "a/x.txt"));
  EXPECT_FALSE(err);

  // Any other error ends the walk and comes back, identity kept.
  const Error boom = New("boom");
  EXPECT_THAT(Walk([&](const std::string& rel) { return rel == "a" ? boom : Error(); }, &err),
              ElementsAre(".", "a"));
  EXPECT_TRUE(Is(err, boom));
  EXPECT_EQ(err.Message(), "boom");
}

TEST_F(WalkTest, LinksAreReportedNotFollowed) {
  ASSERT_EQ(::symlink((os_dir_ + "/a").c_str(), (os_dir_ + "/c/link").c_str()), 0);
  std::vector<std::string> seen;
  EXPECT_FALSE(WalkDir(ctx_, root_.Join("c"), [&](const Path& p, const DirEntry* e, const Error&) {
    seen.push_back(p.Name() + (e->Type() & ModeSymlink ? "@" : ""));
    return Error();
  }));
  EXPECT_THAT(seen, ElementsAre("c", "link@", "w.txt"));
}

TEST_F(WalkTest, MissingRootAndUnreadableDirectoryReachTheCallback) {
  // A missing start: one call with no entry and the error; a control value ends it cleanly.
  int calls = 0;
  Error err = WalkDir(ctx_, root_.Join("nope"), [&](const Path&, const DirEntry* e,
                                                    const Error& err) {
    ++calls;
    EXPECT_EQ(e, nullptr);
    EXPECT_TRUE(Is(err, ErrNotExist));
    return err;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Is(err, ErrNotExist));

  // ReadDir failing for "a": a second call for "a" with the error, and the walk goes on.
  class FailingReadDir : public testutil::ForwardingFS {
   public:
    using ForwardingFS::ForwardingFS;
    std::string bad;
    Result<std::vector<DirEntry>> ReadDir(const Context& ctx,
                                          std::string_view p) const override {
      if (p == bad) return Error(ErrPermission);
      return ForwardingFS::ReadDir(ctx, p);
    }
  };
  auto failing = std::make_shared<FailingReadDir>(fs_);
  failing->bad = root_.Join("a").RawPath();
  root_ = OnFS(failing);
  EXPECT_THAT(Walk([](const std::string&) { return Error(); }),
              ElementsAre(".", "a", "a!", "b.txt", "c", "c/w.txt"));
}

TEST_F(WalkTest, CopyDirKeepsTreeAndPermissions) {
  Write("a/run.sh", "#!/bin/sh\n", 0750);
  Mkdir("a/empty");
  const Path dst = root_.Join({"out", "copy"});
  ASSERT_FALSE(CopyDir(ctx_, root_.Join("a"), dst));

  std::vector<std::string> files;
  ASSERT_FALSE(WalkDir(ctx_, dst, [&](const Path& p, const DirEntry* e, const Error&) {
    files.push_back(p.RelativeTo(dst)->String() + (e->IsDir() ? "/" : ""));
    return Error();
  }));
  EXPECT_THAT(files, ElementsAre("./", "empty/", "run.sh", "x.txt", "y.txt", "z/", "z/deep.txt"));
  EXPECT_EQ(dst.Join("run.sh").ReadFile(ctx_).value(), "#!/bin/sh\n");
  EXPECT_EQ(dst.Join("run.sh").Stat(ctx_)->Perm(), 0750u);
  EXPECT_EQ(dst.Join("x.txt").Stat(ctx_)->Perm(), 0644u);
}

TEST_F(WalkTest, CopyFile) {
  Write("src.txt", "hello", 0600);
  const Path dst = root_.Join({"new", "dir", "dst.txt"});
  ASSERT_FALSE(CopyFile(ctx_, root_.Join("src.txt"), dst));
  EXPECT_EQ(dst.ReadFile(ctx_).value(), "hello");
  EXPECT_EQ(dst.Stat(ctx_)->Perm(), 0644u);

  const Path missing = root_.Join("missing.txt");
  Error err = CopyFile(ctx_, missing, dst);
  EXPECT_TRUE(Is(err, ErrNotExist));
  EXPECT_THAT(err.Message(), HasSubstr("failed to read " + missing.DisplayString() + ": "));

  // The destination's parent is a file: it cannot be created.
  err = CopyFile(ctx_, root_.Join("src.txt"), root_.Join({"b.txt", "x"}));
  EXPECT_THAT(err.Message(),
              HasSubstr("failed to create parent directory for " +
                        root_.Join({"b.txt", "x"}).DisplayString()));
}

}  // namespace
}  // namespace hov::fs
