#include "fs/battle/battle.h"

#include <string>
#include <vector>

#include "fs/walk/batch.h"
#include "testing/fs/temp_dir_test.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::fs {
namespace {

// The user's workspace is <tmp>/ws; the run's clone is <tmp>/clone.
class BattleTest : public testutil::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Mkdir("ws");
    Write("clone/readme.md", "clone copy");
    ws_text_ = root_.Join("ws").RawPath();
    clone_text_ = root_.Join("clone").RawPath();
    battle_ = NewBattleModeFS(fs_, [this](std::string_view p) {
      if (p == ws_text_ || p.starts_with(ws_text_ + "/")) {
        return clone_text_ + std::string(p.substr(ws_text_.size()));
      }
      return std::string(p);
    });
    ws_ = OnFS(battle_).Join("ws");
  }

  std::string ws_text_, clone_text_;
  std::shared_ptr<BattleModeFS> battle_;
  Path ws_;
};

TEST_F(BattleTest, OperationsLandInTheCloneWhilePathsShowTheWorkspace) {
  const Path readme = ws_.Join("readme.md");
  EXPECT_EQ(readme.ReadFile(ctx_).value(), "clone copy");
  EXPECT_EQ(readme.DisplayString(), os_dir_ + "/ws/readme.md");
  EXPECT_EQ(readme.UriString(), "file://" + os_dir_ + "/ws/readme.md");

  const Path out = ws_.Join({"src", "main.go"});
  ASSERT_FALSE(out.Dir().MkdirAll(ctx_, 0755));
  ASSERT_FALSE(out.WriteFile(ctx_, "package main", 0644));
  EXPECT_EQ(root_.Join({"clone", "src", "main.go"}).ReadFile(ctx_).value(), "package main");
  EXPECT_FALSE(root_.Join({"ws", "src"}).Stat(ctx_).ok());

  // Appends (read-and-write fallback through the wrapper), renames and streams too.
  ASSERT_FALSE(out.AppendFile(ctx_, "\n", 0644));
  ASSERT_FALSE(Rename(ctx_, out, ws_.Join({"src", "app.go"})));
  EXPECT_EQ(root_.Join({"clone", "src", "app.go"}).ReadFile(ctx_).value(), "package main\n");
  Result<StatAndReadResult> sr = ws_.Join({"src", "app.go"}).StatAndRead(ctx_, -1);
  ASSERT_TRUE(sr.ok());
  EXPECT_EQ(sr->data, "package main\n");
  EXPECT_EQ(ws_.Join({"src", "app.go"}).LocalPath().value(), os_dir_ + "/clone/src/app.go");
}

TEST_F(BattleTest, PathsMadeByTheWrapperStayOnIt) {
  Result<Path> p = battle_->NewPath(os_dir_ + "/ws/readme.md");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->GetFS().get(), battle_.get());
  EXPECT_EQ(p->ReadFile(ctx_).value(), "clone copy");

  Result<Path> u = battle_->NewPathFromURI("file://" + os_dir_ + "/ws/readme.md");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->ReadFile(ctx_).value(), "clone copy");
}

TEST_F(BattleTest, BatchedOperationsDeclineOverThePlainLocalFileSystem) {
  Result<std::vector<StatResult>> direct = battle_->StatMulti(ctx_, std::vector<std::string>{"x"});
  ASSERT_FALSE(direct.ok());
  EXPECT_TRUE(Is(direct.error(), ErrNotImplemented));
  Result<Batched<StatResult>> batched = StatMulti(ctx_, std::vector<Path>{ws_});
  ASSERT_TRUE(batched.ok());
  EXPECT_FALSE(batched->supported);
}

// Serves the batched capabilities and its own app-data directories, recording what it was asked.
class CapableFS : public testutil::ForwardingFS,
                  public MultiStatter,
                  public MultiFileReader,
                  public RecursiveFileFinder {
 public:
  CapableFS(FileSystemPtr inner, std::string dir)
      : ForwardingFS(std::move(inner)), dir_(std::move(dir)) {}
  mutable std::vector<std::string> asked;
  mutable std::string asked_pattern;
  mutable int asked_limit = 0;

  Result<Path> AppDataDir() const override { return Path::OnFS(inner_, dir_ + "/appdata"); }
  Result<Path> PellixDir() const override { return Path::OnFS(inner_, dir_ + "/pellix"); }
  Result<std::vector<StatResult>> StatMulti(const Context& ctx,
                                            std::span<const std::string> paths) const override {
    asked.assign(paths.begin(), paths.end());
    std::vector<StatResult> out;
    for (const std::string& p : paths) {
      Result<FileInfo> info = Stat(ctx, p);
      out.push_back(info.ok() ? StatResult{*info, Error()}
                              : StatResult{std::nullopt, info.error()});
    }
    return out;
  }
  Result<std::vector<ReadFileResult>> ReadFiles(const Context& ctx,
                                                std::span<const std::string> paths) const override {
    asked.assign(paths.begin(), paths.end());
    std::vector<ReadFileResult> out;
    for (const std::string& p : paths) {
      Result<std::string> data = ReadFile(ctx, p);
      out.push_back({data.ok() ? *data : "", data.error()});
    }
    return out;
  }
  // Answers one found path per root: the root itself followed by the pattern.
  Result<std::vector<FindFilesResult>> FindFiles(const Context&, std::span<const std::string> roots,
                                                 std::string_view pattern,
                                                 int limit) const override {
    asked.assign(roots.begin(), roots.end());
    asked_pattern = pattern;
    asked_limit = limit;
    std::vector<FindFilesResult> out;
    for (const std::string& r : roots) out.push_back({{r + "/" + std::string(pattern)}, Error()});
    return out;
  }

 private:
  std::string dir_;
};

TEST_F(BattleTest, BatchedOperationsAndAppDataDirsOfACapableWrappedFileSystem) {
  Write("clone/b.txt", "B");
  const std::string ws = ws_text_, clone = clone_text_;
  auto capable = std::make_shared<CapableFS>(fs_, ws);
  // The capability is found through a further wrapper.
  auto battle = NewBattleModeFS(std::make_shared<testutil::ForwardingFS>(capable),
                                [&](std::string_view p) {
                                  if (!p.starts_with(ws)) return std::string(p);
                                  return clone + std::string(p.substr(ws.size()));
                                });
  const std::vector<std::string> paths = {ws + "/b.txt", ws + "/missing", ws + "/readme.md"};
  const std::vector<std::string> rewritten = {clone + "/b.txt", clone + "/missing",
                                              clone + "/readme.md"};

  Result<std::vector<StatResult>> st = battle->StatMulti(ctx_, paths);
  ASSERT_TRUE(st.ok()) << st.error().Message();
  EXPECT_EQ(capable->asked, rewritten);
  ASSERT_EQ(st->size(), 3u);
  EXPECT_EQ((*st)[0].Info->size, 1);
  EXPECT_TRUE(Is((*st)[1].Err, ErrNotExist));
  EXPECT_EQ((*st)[2].Info->size, 10);

  Result<std::vector<ReadFileResult>> rd = battle->ReadFiles(ctx_, paths);
  ASSERT_TRUE(rd.ok()) << rd.error().Message();
  EXPECT_EQ(capable->asked, rewritten);
  ASSERT_EQ(rd->size(), 3u);
  EXPECT_EQ((*rd)[0].Data, "B");
  EXPECT_EQ((*rd)[2].Data, "clone copy");

  // Roots are rewritten; the pattern, the limit and the found paths are passed through as they are.
  Result<std::vector<FindFilesResult>> found =
      battle->FindFiles(ctx_, std::vector<std::string>{ws + "/src", ws}, "*.go", 9);
  ASSERT_TRUE(found.ok()) << found.error().Message();
  EXPECT_THAT(capable->asked, ::testing::ElementsAre(clone + "/src", clone));
  EXPECT_EQ(capable->asked_pattern, "*.go");
  EXPECT_EQ(capable->asked_limit, 9);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_THAT((*found)[0].Paths, ::testing::ElementsAre(clone + "/src/*.go"));

  // The app-data directories keep their text but belong to the wrapper, so their files are
  // rewritten into the clone.
  Write("clone/appdata/settings.json", "{}");
  Result<Path> app = battle->AppDataDir();
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app->GetFS().get(), battle.get());
  EXPECT_EQ(app->RawPath(), ws + "/appdata");
  EXPECT_EQ(app->Join("settings.json").ReadFile(ctx_).value(), "{}");
  Result<Path> pellix = battle->PellixDir();
  ASSERT_TRUE(pellix.ok());
  EXPECT_EQ(pellix->GetFS().get(), battle.get());
  EXPECT_EQ(pellix->RawPath(), ws + "/pellix");
}

TEST_F(BattleTest, NullReplaceAndMissingCapabilities) {
  auto plain = NewBattleModeFS(fs_, nullptr);
  EXPECT_EQ(OnFS(plain).Join({"clone", "readme.md"}).ReadFile(ctx_).value(), "clone copy");

  // Over a file system without LocalFS or NewPathFS the wrapper says so.
  auto bare = NewBattleModeFS(std::make_shared<testutil::ForwardingFS>(nullptr), nullptr);
  EXPECT_EQ(bare->LocalPath("x", {}).error().Message(),
            "underlying filesystem does not implement LocalFS");
  EXPECT_EQ(bare->NewPath("/x").error().Message(),
            "underlying filesystem does not implement NewPathFS");
  EXPECT_EQ(bare->NewPathFromURI("file:///x").error().Message(),
            "underlying filesystem does not implement NewPathFromURIFS");
}

}  // namespace
}  // namespace hov::fs
