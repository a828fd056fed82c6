#include "fs/file_watcher/inotify.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/sync/select.h"
#include "base/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::file_watcher {
namespace {

namespace stdfs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

// Receives one event, or nullopt after a generous bound (a missing event is a failure, never a
// timing assertion).
std::optional<OsEvent> Next(const Notifier& n, absl::Duration bound = absl::Seconds(10)) {
  std::optional<OsEvent> got;
  Select({OnRecv(n.Events(), [&](std::optional<OsEvent> e) { got = std::move(e); }),
          OnRecv(After(bound))});
  return got;
}

// Waits until an event with this name and operation arrives; the kernel may interleave others.
bool Await(const Notifier& n, const std::string& name, Op op) {
  for (int i = 0; i < 64; ++i) {
    auto e = Next(n);
    if (!e) return false;
    if (e->name == name && e->op == op) return true;
  }
  return false;
}

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    auto n = Notifier::New();
    ASSERT_TRUE(n.ok()) << n.error().Message();
    n_ = std::move(*n);
  }
  void TearDown() override {
    if (n_) {
      EXPECT_FALSE(n_->Close());
    }
  }
  std::string P(const std::string& rel) const { return (dir_ / rel).string(); }

  testutil::TempDir tmp_{"notifier_test"};
  stdfs::path dir_;
  std::unique_ptr<Notifier> n_;
};

TEST_F(NotifierTest, ReportsEachOperationWithTheAbsoluteName) {
  ASSERT_FALSE(n_->Add(dir_.string()));
  { std::ofstream(P("a.txt")) << ""; }
  EXPECT_TRUE(Await(*n_, P("a.txt"), Op::kCreate));
  { std::ofstream(P("a.txt"), std::ios::app) << "more"; }
  EXPECT_TRUE(Await(*n_, P("a.txt"), Op::kWrite));
  ASSERT_EQ(chmod(P("a.txt").c_str(), 0600), 0);
  EXPECT_TRUE(Await(*n_, P("a.txt"), Op::kChmod));
  stdfs::rename(P("a.txt"), P("b.txt"));
  EXPECT_TRUE(Await(*n_, P("a.txt"), Op::kRename));
  EXPECT_TRUE(Await(*n_, P("b.txt"), Op::kCreate));
  stdfs::remove(P("b.txt"));
  EXPECT_TRUE(Await(*n_, P("b.txt"), Op::kRemove));
}

TEST_F(NotifierTest, WatchesOneDirectoryOnlyNotItsSubdirectories) {
  stdfs::create_directories(P("sub"));
  ASSERT_FALSE(n_->Add(dir_.string()));
  { std::ofstream(P("sub/deep.txt")) << "x"; }
  { std::ofstream(P("top.txt")) << "x"; }
  // The first event must be the top-level file: nothing below "sub" is reported.
  auto e = Next(*n_);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, P("top.txt"));
}

TEST_F(NotifierTest, AVanishedDirectoryStaysListedUntilRemoved) {
  stdfs::create_directories(P("sub"));
  ASSERT_FALSE(n_->Add(dir_.string()));
  ASSERT_FALSE(n_->Add(P("sub")));
  ASSERT_FALSE(n_->Add(P("sub")));  // twice is one watch
  EXPECT_EQ(n_->WatchList().size(), 2u);
  stdfs::remove_all(P("sub"));
  EXPECT_TRUE(Await(*n_, P("sub"), Op::kRemove));
  // The tree is gone, yet its watch can still be found and dropped without error.
  EXPECT_THAT(n_->WatchList(), Contains(P("sub")));
  EXPECT_FALSE(n_->Remove(P("sub")));
  EXPECT_THAT(n_->WatchList(), Not(Contains(P("sub"))));
  EXPECT_FALSE(n_->Remove(P("never-watched")));
  // A directory of the same name made again can be watched afresh.
  stdfs::create_directories(P("sub"));
  ASSERT_FALSE(n_->Add(P("sub")));
  { std::ofstream(P("sub/x")) << "1"; }
  EXPECT_TRUE(Await(*n_, P("sub/x"), Op::kCreate));
}

TEST_F(NotifierTest, AMovedDirectoryIsWatchedUnderItsNewName) {
  stdfs::create_directories(P("old"));
  ASSERT_FALSE(n_->Add(dir_.string()));
  ASSERT_FALSE(n_->Add(P("old")));
  stdfs::rename(P("old"), P("new"));
  EXPECT_TRUE(Await(*n_, P("old"), Op::kRename));
  EXPECT_TRUE(Await(*n_, P("new"), Op::kCreate));
  // Watching the new name reuses the kernel's watch of the moved directory: the old name is gone.
  ASSERT_FALSE(n_->Add(P("new")));
  EXPECT_THAT(n_->WatchList(), ::testing::UnorderedElementsAre(dir_.string(), P("new")));
  // Unwatching the old name leaves the watch alone; events carry the new name.
  EXPECT_FALSE(n_->Remove(P("old")));
  { std::ofstream(P("new/x")) << "1"; }
  EXPECT_TRUE(Await(*n_, P("new/x"), Op::kCreate));
  // Unwatching the new name ends its events.
  ASSERT_FALSE(n_->Remove(P("new")));
  ASSERT_FALSE(n_->Remove(dir_.string()));
  { std::ofstream(P("new/y")) << "1"; }
  for (auto e = Next(*n_, absl::Milliseconds(200)); e; e = Next(*n_, absl::Milliseconds(200))) {
    EXPECT_NE(e->name, P("new/y"));
  }
}

TEST_F(NotifierTest, RemovedWatchReportsNothingMore) {
  ASSERT_FALSE(n_->Add(dir_.string()));
  ASSERT_FALSE(n_->Remove(dir_.string()));
  { std::ofstream(P("quiet.txt")) << "x"; }
  EXPECT_FALSE(Next(*n_, absl::Milliseconds(200)).has_value());
}

TEST_F(NotifierTest, AddFailsForMissingPathAndCloseEndsTheQueues) {
  Error err = n_->Add(P("missing"));
  EXPECT_TRUE(Is(err, ErrNotExist)) << err.Message();
  ASSERT_FALSE(n_->Close());
  EXPECT_FALSE(n_->Events().Recv().has_value());
  EXPECT_TRUE(Is(n_->Add(dir_.string()), ErrClosed));
  EXPECT_FALSE(n_->Close());  // idempotent
}

}  // namespace
}  // namespace hov::file_watcher
