#include "fs/file_watcher/file_watcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/errors/wrap.h"
#include "base/sync/select.h"
#include "base/time/time.h"
#include "fs/errors.h"
#include "fs/file_watcher/file_watcher_default.h"
#include "fs/local/local.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::file_watcher {
namespace {

namespace stdfs = std::filesystem;

// Records every batch it is handed; answers RemoveWorkspaceFolder with a chosen error.
class RecordingListener : public FileListener {
 public:
  Error AddWorkspaceFolder(const Context&, const fs::Uri& w) override {
    added.push_back(w.String());
    return Error();
  }
  Error DidChangeWatchedFiles(const Context&, const DidChangeWatchedFilesParams& p) override {
    batches.Send(p);
    return Error();
  }
  Error ManuallyIndicateFileCreatedOrEdited(const Context&, const fs::Path&) override {
    return Error();
  }
  Error RemoveWorkspaceFolder(const Context&, const fs::Uri&) override { return remove_error; }

  std::vector<std::string> added;
  Error remove_error;
  Channel<DidChangeWatchedFilesParams> batches = Channel<DidChangeWatchedFilesParams>::Make(256);
};

class FileWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    stdfs::create_directories(root_ / "ws" / ".git");
    fs_ = fs::local::NewFS();
    listener_ = std::make_shared<RecordingListener>();
  }
  void TearDown() override {
    if (watcher_) watcher_->Shutdown();
  }

  void Start(int dir_limit = 0) {
    auto w = NewFileWatcherDefault(fs_, {listener_}, dir_limit);
    ASSERT_TRUE(w.ok()) << w.error().Message();
    watcher_ = std::dynamic_pointer_cast<FileWatcherDefault>(*w);
    watcher_->ListenAndForwardEvents(Context::Background());
  }
  fs::Uri U(const std::string& rel) const {
    return Uri((root_ / rel).lexically_normal().string());
  }
  fs::Uri Uri(const std::string& abs) const {
    auto p = fs::AbsolutePath(abs, fs_);
    EXPECT_TRUE(p.ok());
    return p->Uri();
  }
  void Mkdir(const std::string& rel) { stdfs::create_directories(root_ / rel); }
  void Write(const std::string& rel, const std::string& data = "x") {
    std::ofstream(root_ / rel) << data;
  }

  // The next batch that holds a change, skipping the empty batches of attribute changes.
  std::optional<FileEvent> NextChange() {
    for (int i = 0; i < 64; ++i) {
      std::optional<DidChangeWatchedFilesParams> got;
      Select({OnRecv(listener_->batches,
                     [&](std::optional<DidChangeWatchedFilesParams> p) { got = std::move(p); }),
              OnRecv(After(absl::Seconds(10)))});
      if (!got) return std::nullopt;
      if (!got->Changes.empty()) return got->Changes.front();
    }
    return std::nullopt;
  }
  // Waits for exactly this change; the kernel may report writes of a new file in between.
  bool Await(FileChangeType type, const fs::Uri& uri) {
    for (int i = 0; i < 64; ++i) {
      auto c = NextChange();
      if (!c) return false;
      if (c->Type == type && c->Uri == uri) return true;
    }
    return false;
  }

  testutil::TempDir tmp_{"file_watcher_test"};
  stdfs::path root_;
  fs::FileSystemPtr fs_;
  std::shared_ptr<RecordingListener> listener_;
  std::shared_ptr<FileWatcherDefault> watcher_;
};

TEST_F(FileWatcherTest, ForwardsCreateWriteAndDeleteOfFiles) {
  Start();
  ASSERT_FALSE(watcher_->AddTrackedWorkspace(Context::Background(), U("ws"), false));
  EXPECT_EQ(listener_->added, std::vector<std::string>{U("ws").String()});
  Write("ws/a.txt");
  EXPECT_TRUE(Await(kFileCreated, U("ws/a.txt")));
  { std::ofstream(root_ / "ws/a.txt", std::ios::app) << "more"; }
  EXPECT_TRUE(Await(kFileChanged, U("ws/a.txt")));
  stdfs::rename(root_ / "ws/a.txt", root_ / "ws/b.txt");
  EXPECT_TRUE(Await(kFileDeleted, U("ws/a.txt")));
  EXPECT_TRUE(Await(kFileCreated, U("ws/b.txt")));
  stdfs::remove(root_ / "ws/b.txt");
  EXPECT_TRUE(Await(kFileDeleted, U("ws/b.txt")));
}

TEST_F(FileWatcherTest, WorkspaceRulesPruneHiddenAndIgnoredDirectories) {
  Mkdir("ws/src/deep");
  Mkdir("ws/build/out");
  Mkdir("ws/.cache");
  Mkdir("ws/private");
  Write("ws/.gitignore", "build/\n");
  Write("ws/.hovermantleignore", "private\n");
  Start();
  ASSERT_FALSE(watcher_->AddTrackedWorkspace(Context::Background(), U("ws"), false));
  for (const char* watched : {"ws", "ws/src", "ws/src/deep"}) {
    EXPECT_EQ(watcher_->WatchCount(U(watched)), 1) << watched;
  }
  for (const char* skipped : {"ws/.git", "ws/.cache", "ws/build", "ws/build/out", "ws/private"}) {
    EXPECT_EQ(watcher_->WatchCount(U(skipped)), 0) << skipped;
  }
  EXPECT_EQ(watcher_->CurrDirCount(), 3);
}

TEST_F(FileWatcherTest, NewDirectoriesAreWatchedAndDeletedOnesUnwatched) {
  Write("ws/.gitignore", "gen/\n");
  Start();
  ASSERT_FALSE(watcher_->AddTrackedWorkspace(Context::Background(), U("ws"), false));
  // A tree made in one go: the walk of the created top directory finds what is below it.
  Mkdir("ws/new/inner");
  Mkdir("ws/new/gen");
  EXPECT_TRUE(Await(kFileCreated, U("ws/new")));
  EXPECT_EQ(watcher_->WatchCount(U("ws/new/inner")), 1);
  EXPECT_EQ(watcher_->WatchCount(U("ws/new/gen")), 0);
  Write("ws/new/inner/f.txt");
  EXPECT_TRUE(Await(kFileCreated, U("ws/new/inner/f.txt")));

  stdfs::remove_all(root_ / "ws/new");
  EXPECT_TRUE(Await(kFileDeleted, U("ws/new")));
  // The tree is gone; its watches were found through the notifier's own list.
  EXPECT_EQ(watcher_->WatchCount(U("ws/new")), 0);
  EXPECT_EQ(watcher_->WatchCount(U("ws/new/inner")), 0);
  EXPECT_EQ(watcher_->CurrDirCount(), 1);
  // Made again, the directory is watched afresh.
  Mkdir("ws/new");
  EXPECT_TRUE(Await(kFileCreated, U("ws/new")));
  Write("ws/new/again.txt");
  EXPECT_TRUE(Await(kFileCreated, U("ws/new/again.txt")));
}

TEST_F(FileWatcherTest, TempFilesAndAttributeChangesForwardNoChange) {
  Write("ws/existing.txt");
  Start();
  ASSERT_FALSE(watcher_->AddTrackedWorkspace(Context::Background(), U("ws"), false));
  Write("ws/notes.txt~");
  ASSERT_EQ(chmod((root_ / "ws/existing.txt").c_str(), 0600), 0);
  Write("ws/marker.txt");
  // The first change forwarded is the marker: the temp file gave nothing, the attribute change
  // an empty batch.
  auto c = NextChange();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Uri, U("ws/marker.txt"));
}

TEST_F(FileWatcherTest, DirectoryLimitLeavesTheRestUnwatched) {
  Mkdir("ws/a");
  Mkdir("ws/b");
  Start(/*dir_limit=*/2);
  ASSERT_FALSE(watcher_->AddTrackedWorkspace(Context::Background(), U("ws"), false));
  EXPECT_EQ(watcher_->CurrDirCount(), 2);
  EXPECT_EQ(watcher_->WatchCount(U("ws/a")), 1);
  EXPECT_EQ(watcher_->WatchCount(U("ws/b")), 0);
}

TEST_F(FileWatcherTest, SharedDirectoriesAreCountedPerWorkspace) {
  Mkdir("ws/inner/sub");
  Start();
  ASSERT_FALSE(watcher_->AddTrackedWorkspace(Context::Background(), U("ws"), false));
  ASSERT_FALSE(watcher_->AddTrackedWorkspace(Context::Background(), U("ws/inner"), false));
  EXPECT_EQ(watcher_->WatchCount(U("ws/inner/sub")), 2);
  EXPECT_EQ(watcher_->CurrDirCount(), 3);

  // The listener does not know the workspace: the watches go anyway.
  listener_->remove_error = fs::ErrPathNotTracked;
  ASSERT_FALSE(watcher_->RemoveTrackedWorkspace(Context::Background(), U("ws/inner")));
  EXPECT_EQ(watcher_->WatchCount(U("ws/inner/sub")), 1);
  EXPECT_EQ(watcher_->CurrDirCount(), 3);
  ASSERT_FALSE(watcher_->RemoveTrackedWorkspace(Context::Background(), U("ws")));
  EXPECT_EQ(watcher_->WatchCount(U("ws/inner/sub")), 0);
  EXPECT_EQ(watcher_->CurrDirCount(), 0);

  // Any other listener error is returned.
  ASSERT_FALSE(watcher_->AddTrackedWorkspace(Context::Background(), U("ws"), false));
  listener_->remove_error = New("boom");
  EXPECT_EQ(watcher_->RemoveTrackedWorkspace(Context::Background(), U("ws")).Message(), "boom");
}

TEST(LocalPathErrorTest, ThePathIsInTheMessageButNotASafeDetail) {
  Error err = LocalPathError(New("no local form"), "/home/someone/secret-plan.txt");
  EXPECT_EQ(err.Message(),
            "cannot convert /home/someone/secret-plan.txt to local path: no local form");
  const auto* details = As<errors::SafeDetailer>(err);
  ASSERT_NE(details, nullptr);
  for (const std::string& d : details->SafeDetails()) {
    EXPECT_EQ(d.find("secret-plan"), std::string::npos) << d;
  }
}

TEST_F(FileWatcherTest, ConstructionAndDoNotWatch) {
  auto bad = NewFileWatcherDefault(nullptr, {}, 0);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "fileSystem cannot be nil");

  Start();
  ASSERT_FALSE(watcher_->AddTrackedWorkspace(Context::Background(), U("ws"), true));
  EXPECT_EQ(listener_->added.size(), 1u);
  EXPECT_EQ(watcher_->CurrDirCount(), 0);
  // A workspace that is a file cannot be watched.
  Write("ws/file.txt");
  EXPECT_TRUE(Is(watcher_->AddTrackedWorkspace(Context::Background(), U("ws/file.txt"), false),
                 fs::ErrNotDir));
}

}  // namespace
}  // namespace hov::file_watcher
