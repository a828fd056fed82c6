#include "fs/workspace_manager/manager/workspace_manager.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "absl/synchronization/mutex.h"
#include "fs/errors.h"
#include "fs/file_watcher/file_watcher.h"
#include "fs/local/local.h"
#include "testing/fs/temp_dir_test.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::workspace_manager {
namespace {

namespace stdfs = std::filesystem;
using file_watcher::DidChangeWatchedFilesParams;
using file_watcher::FileEvent;

// Writes each event as one line of text with paths relative to the test root,
// so whole sequences compare at once. Workspace lists are sorted (the manager's
// order is unspecified).
class Recorder : public WorkspaceListener {
 public:
  explicit Recorder(std::string root) : root_(std::move(root)) {}

  Error AddWorkspace(const Context&, AddWorkspaceEvent ev) override {
    return Log("add", ev.WorkspaceInfo, &ev.WorkspaceFiles);
  }
  Error RemoveWorkspace(const Context&, RemoveWorkspaceEvent ev) override {
    return Log("remove", ev.WorkspaceInfo, &ev.WorkspaceFiles);
  }
  Error FastAddWorkspace(const Context&, FastAddWorkspaceEvent ev) override {
    return Log("fastadd", ev.WorkspaceInfo, nullptr);
  }
  Error FastRemoveWorkspace(const Context&, FastRemoveWorkspaceEvent ev) override {
    return Log("fastremove", ev.WorkspaceInfo, nullptr);
  }
  Error CreateFile(const Context&, CreateFileEvent ev) override {
    return LogFile("create", ev.WorkspaceInfo, ev.WorkspaceFile);
  }
  Error UpdateFile(const Context&, UpdateFileEvent ev) override {
    return LogFile("update", ev.WorkspaceInfo, ev.WorkspaceFile);
  }
  Error DeleteFile(const Context&, DeleteFileEvent ev) override {
    return LogFile("delete", ev.WorkspaceInfo, ev.WorkspaceFile);
  }

  std::vector<std::string> Take() {
    absl::MutexLock l(&mu_);
    return std::exchange(events, {});
  }
  // Waits (boundedly) until this event has been recorded; for events sent from
  // other tasks.
  bool Await(const std::string& line) {
    absl::MutexLock l(&mu_);
    auto seen = [&] { return std::find(events.begin(), events.end(), line) != events.end(); };
    return mu_.AwaitWithTimeout(absl::Condition(&seen), absl::Seconds(10));
  }

  std::vector<std::string> events;
  Error fail;  // returned by every call
  std::vector<InternedUri> seen_workspaces;

 private:
  std::string Rel(std::string_view uri_or_path) const {
    // URIs ("file:///tmp/...") and raw paths ("tmp/...") alike, relative to the
    // test root.
    std::string_view s = uri_or_path;
    if (s.rfind("file://", 0) == 0) s.remove_prefix(7);
    if (s.rfind('/', 0) == 0) s.remove_prefix(1);
    std::string_view root = std::string_view(root_).substr(1);
    if (s.rfind(root, 0) == 0) s.remove_prefix(root.size());
    return s.empty() ? "." : std::string(s.substr(1));
  }
  std::string List(const std::vector<InternedUri>& ws) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    std::vector<std::string> out;
    for (const InternedUri& w : ws) {
      seen_workspaces.push_back(w);
      out.push_back(Rel(w->String()));
    }
    std::sort(out.begin(), out.end());
    return "[" + absl::StrJoin(out, " ") + "]";
  }
  Error Log(const char* kind, const WorkspaceInfo& info, const WorkspaceFileTree* files) {
    absl::MutexLock l(&mu_);
    std::string line = std::string(kind) + " " + Rel(info.WorkspaceFolder.RawPath());
    if (files != nullptr) {
      files->ForEach(
          [&](const radix::UriNode<WorkspaceFileFs>& n) {
            line += " " + Rel(n.KeyBytes()) + List(n.Value().WorkspacePaths);
            return true;
          },
          {});
    }
    events.push_back(line);
    return fail;
  }
  Error LogFile(const char* kind, const WorkspaceInfo& info, const WorkspaceFile& f) {
    absl::MutexLock l(&mu_);
    events.push_back(std::string(kind) + " " + Rel(f.AbsolutePath.RawPath()) +
                     List(f.WorkspacePaths) + " in " + Rel(info.WorkspaceFolder.RawPath()));
    return fail;
  }

  std::string root_;
  absl::Mutex mu_;
};

class WorkspaceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_ = P("").GetFS();
    rec_ = std::make_shared<Recorder>(root_);
  }

  void Make(bool indexing = true, std::string prefix = "") {
    m_ = NewWorkspaceInfoManager(fs_, indexing, std::move(prefix), false);
    m_->AddWorkspaceListener(rec_);
  }
  fs::Path P(const std::string& rel) const {
    auto p = fs::local::LocalPath(rel.empty() ? root_ : root_ + "/" + rel);
    EXPECT_TRUE(p.ok());
    return *p;
  }
  fs::Uri U(const std::string& rel) const { return P(rel).Uri(); }
  void Put(const std::string& rel, const std::string& data = "x") const {
    stdfs::path p = stdfs::path(root_) / rel;
    stdfs::create_directories(p.parent_path());
    std::ofstream(p) << data;
  }
  void Change(std::initializer_list<std::pair<file_watcher::FileChangeType, std::string>> cs) {
    DidChangeWatchedFilesParams params;
    for (const auto& [type, rel] : cs) params.Changes.push_back(FileEvent{type, U(rel)});
    EXPECT_FALSE(m_->DidChangeWatchedFiles(Context::Background(), params));
  }
  std::vector<std::string> Tracked() const {
    std::vector<std::string> out;
    m_->UnsafeGetWorkspaceFiles([&](const fs::Uri& u, const WorkspaceFileInfo&) {
      out.push_back(u.String().substr(U("").String().size() + 1));
      return true;
    });
    return out;
  }

  testutil::TempDir tmp_{"workspace_manager_test"};
  std::string root_ = tmp_.path();
  fs::FileSystemPtr fs_;
  std::shared_ptr<Recorder> rec_;
  std::shared_ptr<WorkspaceInfoManager> m_;
};

using Lines = std::vector<std::string>;

TEST_F(WorkspaceManagerTest, AddAndRemoveNestedWorkspaces) {
  Put("w/a.txt");
  Put("w/sub/b.txt");
  Put("w/.cache/hidden.txt");
  Put("w/gen/out.txt");
  Put("w/.gitignore", "gen/\n");
  Make();
  const Context ctx = Context::Background();
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w")));
  EXPECT_EQ(rec_->Take(), (Lines{"fastadd w", "add w w/.gitignore[w] w/a.txt[w] w/sub/b.txt[w]"}));
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w")));
  EXPECT_TRUE(rec_->Take().empty()) << "a registered folder is not added twice";

  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w/sub")));
  EXPECT_EQ(rec_->Take(), (Lines{"fastadd w/sub", "add w/sub w/sub/b.txt[w w/sub]"}));
  // Equal workspace URIs are one shared instance.
  std::vector<const fs::Uri*> w_handles;
  for (const InternedUri& h : rec_->seen_workspaces) {
    if (h->String() == U("w").String()) w_handles.push_back(h.get());
  }
  ASSERT_GE(w_handles.size(), 2u);
  EXPECT_TRUE(std::all_of(w_handles.begin(), w_handles.end(),
                          [&](const fs::Uri* p) { return p == w_handles.front(); }));

  ASSERT_FALSE(m_->RemoveWorkspaceFolder(ctx, U("w/sub")));
  EXPECT_EQ(rec_->Take(), (Lines{"fastremove w/sub", "remove w/sub w/sub/b.txt[w]"}));
  EXPECT_EQ(Tracked(), (Lines{"w/.gitignore", "w/a.txt", "w/sub/b.txt"}));
  ASSERT_FALSE(m_->RemoveWorkspaceFolder(ctx, U("w")));
  EXPECT_EQ(rec_->Take(),
            (Lines{"fastremove w", "remove w w/.gitignore[] w/a.txt[] w/sub/b.txt[]"}));
  EXPECT_TRUE(Tracked().empty());
  EXPECT_TRUE(Is(m_->RemoveWorkspaceFolder(ctx, U("w")), fs::ErrPathNotTracked));
}

TEST_F(WorkspaceManagerTest, IndexingSwitches) {
  struct Case {
    const char* name;
    bool indexing;
    std::string prefix;
    const char* dev_vfs;  // null: unset
    bool indexed;
  };
  const Case cases[] = {
      {"indexing on", true, "", nullptr, true},
      {"indexing off", false, "", nullptr, false},
      {"dev vfs without prefix", true, "", "1", false},
      {"dev vfs other value", true, "", "true", true},
      {"prefix set ignores dev vfs", true, "unmatched://", "1", true},
      {"prefix matching the folder", true, "file://", nullptr, false},
  };
  Put("w/a.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dev_vfs) {
      setenv("TREVOXA_DEV_VFS", c.dev_vfs, 1);
    } else {
      unsetenv("TREVOXA_DEV_VFS");
    }
    Make(c.indexing, c.prefix);
    const Context ctx = Context::Background();
    ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w")));
    ASSERT_FALSE(m_->RemoveWorkspaceFolder(ctx, U("w")));
    EXPECT_EQ(rec_->Take(), c.indexed ? (Lines{"fastadd w", "add w w/a.txt[w]", "fastremove w",
                                               "remove w w/a.txt[]"})
                                      : (Lines{"fastadd w", "fastremove w"}));
  }
  unsetenv("TREVOXA_DEV_VFS");
}

TEST_F(WorkspaceManagerTest, ChangesBecomeFileEvents) {
  Put("w/a.txt");
  Put("w/.gitignore", "*.log\n");
  Make();
  ASSERT_FALSE(m_->AddWorkspaceFolder(Context::Background(), U("w")));
  rec_->Take();

  Put("w/new.txt");
  Change({{file_watcher::kFileCreated, "w/new.txt"}, {file_watcher::kFileChanged, "w/a.txt"}});
  EXPECT_EQ(rec_->Take(), (Lines{"create w/new.txt[w] in w", "update w/a.txt[w] in w"}));

  // A new directory brings its files in, announced one by one in URI order.
  Put("w/d/z.txt");
  Put("w/d/e/y.txt");
  Put("w/d/skip.log");
  Change({{file_watcher::kFileCreated, "w/d"}});
  EXPECT_EQ(rec_->Take(), (Lines{"create w/d/e/y.txt[w] in w", "create w/d/z.txt[w] in w"}));

  // Hidden, ignored, vanished and outside paths give nothing.
  Put("w/.cache/c.txt");
  Put("w/x.log");
  Put("elsewhere.txt");
  Change({{file_watcher::kFileCreated, "w/.cache/c.txt"},
          {file_watcher::kFileChanged, "w/x.log"},
          {file_watcher::kFileCreated, "w/never-made.txt"},
          {file_watcher::kFileCreated, "elsewhere.txt"},
          {file_watcher::kFileDeleted, "w/untracked.txt"}});
  EXPECT_TRUE(rec_->Take().empty());

  // A deleted directory: one event per tracked file below it, none for the
  // directory.
  stdfs::remove_all(stdfs::path(root_) / "w/d");
  Change({{file_watcher::kFileDeleted, "w/d"}});
  EXPECT_EQ(rec_->Take(), (Lines{"delete w/d/e/y.txt[w] in w", "delete w/d/z.txt[w] in w"}));
  EXPECT_EQ(Tracked(), (Lines{"w/.gitignore", "w/a.txt", "w/new.txt"}));
}

TEST_F(WorkspaceManagerTest, IgnoreFileChangeIsSeenBeforeTheChangeItself) {
  Put("w/a.txt");
  Put("w/.gitignore", "");
  Make();
  ASSERT_FALSE(m_->AddWorkspaceFolder(Context::Background(), U("w")));
  Put("w/b.txt");
  Change({{file_watcher::kFileCreated, "w/b.txt"}});  // the rules of w are cached now
  rec_->Take();
  Put("w/.gitignore", "*.gen\n");
  Put("w/c.gen");
  Change({{file_watcher::kFileChanged, "w/.gitignore"}, {file_watcher::kFileCreated, "w/c.gen"}});
  EXPECT_EQ(rec_->Take(), (Lines{"update w/.gitignore[w] in w"}));
}

TEST_F(WorkspaceManagerTest, RepositoryConfigChangeRefreshesEveryWorkspace) {
  stdfs::create_directories(stdfs::path(root_) / "w/sub");
  Make();
  const Context ctx = Context::Background();
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w")));
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w/sub")));
  auto vcs_of = [&](const std::string& rel) {
    return m_->GetWorkspaceInfos().Get(U(rel).String()).first.GetVcs();
  };
  ASSERT_EQ(vcs_of("w"), vcs::Vcs::Unknown);
  Put("w/.git/HEAD", "ref: refs/heads/main\n");
  // An ordinary change keeps the remembered repository ...
  Put("w/a.txt");
  Change({{file_watcher::kFileChanged, "w/a.txt"}});
  EXPECT_EQ(vcs_of("w"), vcs::Vcs::Unknown);
  // ... a repository configuration change looks every workspace up again.
  Put("w/trevoxa.yaml", "");
  Change({{file_watcher::kFileChanged, "w/trevoxa.yaml"}});
  EXPECT_EQ(vcs_of("w"), vcs::Vcs::Git);
  EXPECT_EQ(vcs_of("w/sub"), vcs::Vcs::Git);
}

TEST_F(WorkspaceManagerTest, IndexingOffSendsNoFileEventsButInvalidates) {
  Put("w/.gitignore", "");
  Make(/*indexing=*/false);
  const Context ctx = Context::Background();
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w")));
  rec_->Take();
  Put("w/f.gen");
  EXPECT_FALSE(m_->GetGitIgnore()->ShouldIgnore(ctx, P("w/f.gen"), false));
  Put("w/.gitignore", "*.gen\n");
  Change({{file_watcher::kFileChanged, "w/.gitignore"}, {file_watcher::kFileCreated, "w/f.gen"}});
  EXPECT_TRUE(rec_->Take().empty());
  EXPECT_TRUE(m_->GetGitIgnore()->ShouldIgnore(ctx, P("w/f.gen"), false));
  EXPECT_FALSE(m_->StartTrackingPath(ctx, P("w/f.gen"), "open_document"));
  EXPECT_TRUE(Tracked().empty());
}

TEST_F(WorkspaceManagerTest, StartTrackingPathAndEditorSaves) {
  Put("w/in/a.txt");
  Make();
  const Context ctx = Context::Background();
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w")));
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w/in")));
  rec_->Take();

  Put("w/in/open.txt");  // made after the listing, so not tracked yet
  ASSERT_FALSE(m_->StartTrackingPath(ctx, P("w/in/open.txt"), "open_document"));
  Lines got = rec_->Take();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got,
            (Lines{"update w/in/open.txt[w w/in] in w", "update w/in/open.txt[w w/in] in w/in"}));
  ASSERT_FALSE(m_->StartTrackingPath(ctx, P("w/in/open.txt"), "active_document"));
  EXPECT_TRUE(rec_->Take().empty()) << "already tracked";

  Put("outside.txt");
  Put("w/newdir/x.txt");
  EXPECT_FALSE(m_->StartTrackingPath(ctx, P("outside.txt"), "open_document"));
  EXPECT_FALSE(m_->StartTrackingPath(ctx, P("w/newdir"), "open_document"));
  EXPECT_TRUE(rec_->Take().empty());
  EXPECT_TRUE(Is(m_->StartTrackingPath(ctx, P("w/missing.txt"), "open_document"), ErrNotExist));

  // A save announces the file to each containing workspace without changing the
  // map.
  Put("w/saved.txt");
  EXPECT_FALSE(m_->ManuallyIndicateFileCreatedOrEdited(ctx, P("w/saved.txt")));
  EXPECT_EQ(rec_->Take(), (Lines{"update w/saved.txt[w] in w"}));
  EXPECT_EQ(Tracked(), (Lines{"w/in/a.txt", "w/in/open.txt"}));
}

TEST_F(WorkspaceManagerTest, ListenersLateOrFailing) {
  Put("w/a.txt");
  Make();
  const Context ctx = Context::Background();
  rec_->fail = New("listener down");
  auto second = std::make_shared<Recorder>(root_);
  m_->AddWorkspaceListener(second);
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w")));
  // The failing first listener does not stop the second one, nor the add.
  EXPECT_EQ(second->Take(), (Lines{"fastadd w", "add w w/a.txt[w]"}));

  auto late = std::make_shared<Recorder>(root_);
  m_->AddWorkspaceListener(late);
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w")));
  Put("w/b.txt");
  Change({{file_watcher::kFileCreated, "w/b.txt"}});
  EXPECT_EQ(late->Take(), (Lines{"create w/b.txt[w] in w"}))
      << "no add events for a folder registered before the listener";
}

TEST_F(WorkspaceManagerTest, WorkspaceInfosForRegisteredAndUnknownFolders) {
  stdfs::create_directories(stdfs::path(root_) / "w");
  stdfs::create_directories(stdfs::path(root_) / "other");
  Make();
  const Context ctx = Context::Background();
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("w")));
  std::vector<std::string> uris = {U("other").String(), U("w").String(), U("other").String()};
  Result<WorkspaceInfos> infos = m_->GetWorkspaceInfosForURIs(ctx, uris);
  ASSERT_TRUE(infos.ok()) << infos.error().Message();
  ASSERT_EQ(infos->size(), 2u);
  EXPECT_EQ(infos->Entries()[0].URI.String(), U("other").String());
  EXPECT_EQ(infos->Entries()[0].Info.WorkspaceFolder.UriString(), U("other").String());
  EXPECT_EQ(infos->Entries()[1].URI.String(), U("w").String());
  EXPECT_EQ(m_->GetWorkspaceInfos().size(), 1u) << "resolving does not register";
  EXPECT_FALSE(m_->GetWorkspaceInfosForURIs(ctx, std::vector<std::string>{"::bad"}).ok());
  // Texts without a scheme a file system serves are refused with the quiet
  // error.
  EXPECT_TRUE(Is(m_->AddWorkspaceFolder(ctx, fs::Uri("C:/w")), fs::ErrIgnoreURI));
  EXPECT_TRUE(Is(m_->RemoveWorkspaceFolder(ctx, fs::Uri("C:/w")), fs::ErrIgnoreURI));
  EXPECT_EQ(m_->GetWorkspaceInfos().size(), 1u);
}

// The local file system, except that no path has a local form: a git folder is detected and its
// repository then cannot be read. Paths parsed from URIs stay on this wrapper.
class NoLocalPathFS : public testutil::ForwardingFS,
                      public fs::LocalFS,
                      public fs::NewPathFromURIFS,
                      public std::enable_shared_from_this<NoLocalPathFS> {
 public:
  using ForwardingFS::ForwardingFS;
  Result<std::string> LocalPath(std::string_view,
                                std::span<const fs::LocalPathExemption>) const override {
    return errors::Newf("no local paths here");
  }
  Result<fs::Path> NewPathFromURI(std::string_view uri) const override {
    HOV_ASSIGN_OR_RETURN(fs::Path p, fs::AsFS<fs::NewPathFromURIFS>(inner_)->NewPathFromURI(uri));
    return fs::Path::OnFS(std::const_pointer_cast<NoLocalPathFS>(shared_from_this()),
                          p.RawPath());
  }
};

TEST_F(WorkspaceManagerTest, RepositoryLookupFailureRegistersNothing) {
  Put("repo/.git/HEAD", "ref: refs/heads/main\n");
  Put("repo/a.txt");
  Put("plain/b.txt");
  fs_ = std::make_shared<NoLocalPathFS>(fs_);
  Make();
  const Context ctx = Context::Background();
  ASSERT_FALSE(m_->AddWorkspaceFolder(ctx, U("plain")));
  rec_->Take();

  Error err = m_->AddWorkspaceFolder(ctx, U("repo"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("no local paths here"), std::string::npos) << err.Message();
  EXPECT_TRUE(rec_->Take().empty());
  WorkspaceInfos infos = m_->GetWorkspaceInfos();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos.Entries()[0].URI.String(), U("plain").String());
  EXPECT_EQ(Tracked(), (Lines{"plain/b.txt"}));
  EXPECT_TRUE(Is(m_->RemoveWorkspaceFolder(ctx, U("repo")), fs::ErrPathNotTracked));
}

TEST_F(WorkspaceManagerTest, ListingStopsAtTheEntryLimitAndTheAddSucceeds) {
  stdfs::path dir = stdfs::path(root_) / "w";
  stdfs::create_directories(dir);
  for (int i = 0; i <= kWorkspaceFileLimit; ++i) std::ofstream(dir / std::to_string(i));
  Make();
  ASSERT_FALSE(m_->AddWorkspaceFolder(Context::Background(), U("w")));
  Lines got = rec_->Take();
  ASSERT_EQ(got.size(), 2u);
  // The root is the first examined entry, so one file fewer than the limit is
  // listed.
  EXPECT_EQ(std::count(got[1].begin(), got[1].end(), '['), kWorkspaceFileLimit - 1);
  EXPECT_EQ(Tracked().size(), static_cast<size_t>(kWorkspaceFileLimit - 1));
}

TEST_F(WorkspaceManagerTest, FedByTheFileWatcher) {
  Put("w/a.txt");
  Make();
  const Context ctx = Context::Background();
  auto watcher = file_watcher::NewFileWatcherDefault(fs_, {m_}, 0);
  ASSERT_TRUE(watcher.ok());
  (*watcher)->ListenAndForwardEvents(ctx);
  ASSERT_FALSE((*watcher)->AddTrackedWorkspace(ctx, U("w"), false));
  EXPECT_EQ(rec_->Take(), (Lines{"fastadd w", "add w w/a.txt[w]"}));

  Put("w/sub/b.txt");
  EXPECT_TRUE(rec_->Await("create w/sub/b.txt[w] in w"));
  stdfs::remove_all(stdfs::path(root_) / "w/sub");
  EXPECT_TRUE(rec_->Await("delete w/sub/b.txt[w] in w"));
  (*watcher)->Shutdown();
  EXPECT_EQ(Tracked(), (Lines{"w/a.txt"}));
  ASSERT_FALSE((*watcher)->RemoveTrackedWorkspace(ctx, U("w")));
  EXPECT_TRUE(rec_->Await("remove w w/a.txt[]"));
}

TEST_F(WorkspaceManagerTest, DirectoryTotals) {
  Put("w/a/x", "0123456789");
  Put("w/a/y", "01234");
  Put("w/b/z", "0");
  Make();
  ASSERT_FALSE(m_->AddWorkspaceFolder(Context::Background(), U("w")));
  Lines got;
  m_->UnsafeGetWorkspaceDirectories([&](const fs::Uri& dir, const WorkspaceDirInfo& d) {
    got.push_back(dir.String().substr(U("").String().size() + 1) + " " +
                  std::to_string(d.num_files) + " " + std::to_string(d.NumBytes));
    return true;
  });
  EXPECT_EQ(got, (Lines{"w/a 2 15", "w/b 1 1", "w 3 16"}));
}

}  // namespace
}  // namespace hov::workspace_manager
