#include "fs/battle/battle.h"

#include <string>
#include <vector>

#include "fs/walk/batch.h"
#include "fs/walk/test_fs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::fs {
namespace {

// The user's workspace is <tmp>/ws; the run's clone is <tmp>/clone.
class BattleTest : public testing::TempDirTest {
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

TEST_F(BattleTest, NullReplaceAndMissingCapabilities) {
  auto plain = NewBattleModeFS(fs_, nullptr);
  EXPECT_EQ(OnFS(plain).Join({"clone", "readme.md"}).ReadFile(ctx_).value(), "clone copy");

  // Over a file system without LocalFS or NewPathFS the wrapper says so.
  auto bare = NewBattleModeFS(std::make_shared<testing::ForwardingFS>(nullptr), nullptr);
  EXPECT_EQ(bare->LocalPath("x", {}).error().Message(),
            "underlying filesystem does not implement LocalFS");
  EXPECT_EQ(bare->NewPath("/x").error().Message(),
            "underlying filesystem does not implement NewPathFS");
  EXPECT_EQ(bare->NewPathFromURI("file:///x").error().Message(),
            "underlying filesystem does not implement NewPathFromURIFS");
}

}  // namespace
}  // namespace hov::fs
