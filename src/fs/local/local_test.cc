#include "fs/local/local.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/errors/panic.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::fs::local {
namespace {

const Context kCtx = Context::Background();

class LocalFSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *LocalPath(os_);
  }
  uint32_t OsMode(const std::string& name) {
    struct stat st;
    EXPECT_EQ(::stat((os_ + "/" + name).c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  testutil::TempDir tmp_{"local"};
  const std::string os_ = tmp_.path();
  Path dir_;
};

TEST(NewOsFSTest, Volumes) {
  EXPECT_TRUE(NewOsFS("").ok());
  EXPECT_TRUE(NewOsFS("C:").ok());
  EXPECT_TRUE(NewOsFS("//server/share").ok());
  EXPECT_EQ(NewOsFS("C:/").error().Message(), "invalid volume name: C:/");
  EXPECT_EQ(NewOsFS("\\\\h\\s").error().Message(), "invalid volume name: \\\\h\\s");
}

TEST(LocalPathsTest, RootDisplayAndUris) {
  Path root = *LocalPath("/");
  EXPECT_EQ(root.RawPath(), ".");
  EXPECT_EQ(*root.LocalPath(), "/");
  EXPECT_EQ(root.DisplayString(), "/");
  EXPECT_EQ(root.UriString(), "file:///");
  EXPECT_EQ(LocalPath("/a b.txt")->UriString(), "file:///a%20b.txt");
  EXPECT_TRUE(LocalPath("")->IsZero());

  Path win = *LocalPath("C:\\Users\\x");
  EXPECT_EQ(win.RawPath(), "Users/x");
  EXPECT_EQ(win.DisplayString(), "C:\\Users\\x");
  EXPECT_EQ(win.UriString(), "file:///C:/Users/x");
  Path unc = *LocalPath("\\\\srv\\share\\a b");
  EXPECT_EQ(unc.UriString(), "file://srv/share/a%20b");
  EXPECT_EQ(unc.DisplayString(), "\\\\srv\\share\\a b");
}

// Texts from outside give a path or an error, never an abort, and a path's URI parses back to
// the same volume and path.
TEST(LocalPathsTest, HostileVolumesGiveAPathOrAnError) {
  FileSystemPtr fs = NewFS();
  struct Case {
    std::string text;
    std::string volume;  // empty with an error expected
    std::string path;
    std::string uri;
  } cases[] = {
      {"//a/b\\", "//a/b", ".", "file://a/b/"},
      {"\\\\a\\b/", "//a/b", ".", "file://a/b/"},
      {"file://a/b%5C", "//a/b", ".", "file://a/b/"},
      {"//host/share/x", "//host/share", "x", "file://host/share/x"},
      {"file://host/share/x", "//host/share", "x", "file://host/share/x"},
      {"//a\\b/c", "//a/b", "c", "file://a/b/c"},
      {std::string("//a\x01" "b/share/x"), "", "", ""},  // a control byte in the host
      {"//a b/s", "", "", ""},
      {"//a!b/s", "", "", ""},
      {"\xC3:/x", "", "", ""},  // not a drive letter
      {"/C:/x", "", "C:/x", "file:///C%3A/x"},  // a file below "/", not the drive C:
      {"C:/x", "C:", "x", "file:///C:/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Path> p = AbsolutePath(c.text, fs);
    if (c.volume.empty() && c.path.empty()) {
      EXPECT_FALSE(p.ok());
      continue;
    }
    ASSERT_TRUE(p.ok()) << p.error().Message();
    EXPECT_EQ(AsFS<FS>(p->GetFS())->volume(), c.volume);
    EXPECT_EQ(p->RawPath(), c.path);
    EXPECT_EQ(p->UriString(), c.uri);
    Path back = PathFromURIAndFS(p->Uri(), fs);
    EXPECT_EQ(AsFS<FS>(back.GetFS())->volume(), c.volume);
    EXPECT_EQ(back.RawPath(), c.path);
  }
  EXPECT_EQ(*LocalPath("/C:/x")->LocalPath(), "/C:/x");
}

TEST(LocalPathsTest, NewPathFromURI) {
  FileSystemPtr fs = NewFS();
  auto from = [&](const char* uri) { return PathFromURIStringAndFS(uri, fs); };

  Result<Path> unc = from("file://server/share/x");
  ASSERT_TRUE(unc.ok()) << unc.error().Message();
  EXPECT_EQ(AsFS<FS>(unc->GetFS())->volume(), "//server/share");
  EXPECT_EQ(unc->RawPath(), "x");

  Result<Path> vol = from("file:///C:/x");
  ASSERT_TRUE(vol.ok());
  EXPECT_EQ(AsFS<FS>(vol->GetFS())->volume(), "C:");
  EXPECT_EQ(vol->RawPath(), "x");

  EXPECT_EQ(from("file:///etc/../../x?q#f")->RawPath(), "x");  // query and fragment dropped
  EXPECT_EQ(from("file:").error().Message(), "path is empty");
  Result<Path> letter = from("C:/x");
  ASSERT_FALSE(letter.ok());
  EXPECT_TRUE(Is(letter.error(), ErrUnknownURIScheme));
  EXPECT_EQ(letter.error().Message(), "uri: \"C:/x\": unknown uri scheme");

  // Another scheme: an unreachable file system; the host is the first path component.
  Result<Path> remote = from("SSH://host/a%20b/../c");
  ASSERT_TRUE(remote.ok()) << remote.error().Message();
  EXPECT_EQ(remote->GetFS()->URISchemePrefix(), "ssh://");
  EXPECT_EQ(remote->RawPath(), "host/c");
  EXPECT_EQ(remote->UriString(), "ssh://host/c");
  EXPECT_EQ(remote->DisplayString(), "/host/c");
  EXPECT_FALSE(remote->IsLocalPath());
  EXPECT_TRUE(Is(remote->Stat(kCtx).error(), ErrNotExist));
  EXPECT_TRUE(Is(remote->ReadFile(kCtx).error(), ErrNotExist));
  EXPECT_TRUE(Is(remote->WriteFile(kCtx, "x", 0644), ErrPermission));
  EXPECT_TRUE(Is(remote->MkdirAll(kCtx, 0755), ErrPermission));
  EXPECT_EQ(from("ssh://host/../../etc")->RawPath(), "etc");
}

TEST(LocalPathsTest, RelativePathsAndRenames) {
  Path a = *LocalPath("/A/b");
  EXPECT_EQ(Rel(a, *LocalPath("/a/b"))->String(), "../../a/b");  // POSIX: case matters
  EXPECT_EQ(Rel(*LocalPath("C:\\A"), *LocalPath("c:\\a\\x"))->String(), "x");
  EXPECT_EQ(Rel(a, *LocalPath("C:\\x")).error().Message(),
            "base and target must be on the same volume:  != C:");
  EXPECT_EQ(Rel(a, *PathFromURIStringAndFS("ssh://h/x", NewFS())).error().Message(),
            "target must be an OS path");
  EXPECT_EQ(Rename(kCtx, a, *LocalPath("C:\\x")).Message(),
            "oldPath and newPath must be on the same volume:  != C:");
  EXPECT_EQ(Rename(kCtx, a, *PathFromURIStringAndFS("ssh://h/x", NewFS())).Message(),
            "newPath must be an OS path");
}

TEST_F(LocalFSTest, WriteReadAppendAndModes) {
  ::umask(022);
  Path f = dir_.Join("f.txt");
  ASSERT_FALSE(f.WriteFile(kCtx, "hello world", 0640));
  EXPECT_EQ(OsMode("f.txt"), 0640u);
  // Truncates and keeps the existing mode.
  ASSERT_FALSE(f.WriteFile(kCtx, "hi", 0666));
  EXPECT_EQ(*f.ReadFile(kCtx), "hi");
  EXPECT_EQ(OsMode("f.txt"), 0640u);
  ASSERT_FALSE(f.AppendFile(kCtx, "!", 0600));
  EXPECT_EQ(*f.ReadFile(kCtx), "hi!");
  // The umask applies to new files.
  ASSERT_FALSE(dir_.Join("g").AppendFile(kCtx, "x", 0666));
  EXPECT_EQ(OsMode("g"), 0644u);

  Result<FileInfo> info = f.Stat(kCtx);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->name, "f.txt");
  EXPECT_EQ(info->size, 3);
  EXPECT_TRUE(info->IsRegular());
  EXPECT_EQ(info->Perm(), 0640u);
}

TEST_F(LocalFSTest, ErrorsKeepOsTextsAndMatchSentinels) {
  Result<std::string> missing = dir_.Join("nope").ReadFile(kCtx);
  EXPECT_TRUE(Is(missing.error(), ErrNotExist));
  EXPECT_EQ(missing.error().Message(), "open " + os_ + "/nope: no such file or directory");
  EXPECT_TRUE(Is(dir_.Join("nope").Stat(kCtx).error(), ErrNotExist));
  EXPECT_TRUE(Is(dir_.ReadFile(kCtx).error(), ErrIsDir));
  ASSERT_FALSE(dir_.Join("file").WriteFile(kCtx, "", 0644));
  EXPECT_TRUE(Is(dir_.Join("file/sub").MkdirAll(kCtx, 0755), ErrNotDir));
  ASSERT_FALSE(dir_.Join("d/e").MkdirAll(kCtx, 0755));
  EXPECT_TRUE(Is(dir_.Join("d").Remove(kCtx), ErrExist));  // not empty
  EXPECT_TRUE(Is(dir_.Join("nope").Remove(kCtx), ErrNotExist));
  EXPECT_FALSE(dir_.Join("nope").RemoveAll(kCtx));
}

TEST_F(LocalFSTest, ReadDirSortedWithTypes) {
  ASSERT_FALSE(dir_.Join("b").WriteFile(kCtx, "12", 0644));
  ASSERT_FALSE(dir_.Join("a").MkdirAll(kCtx, 0755));
  ASSERT_EQ(::symlink("b", (os_ + "/c").c_str()), 0);
  Result<std::vector<DirEntry>> entries = dir_.ReadDir(kCtx);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].Name(), "a");
  EXPECT_TRUE((*entries)[0].IsDir());
  EXPECT_EQ((*entries)[1].Name(), "b");
  EXPECT_EQ((*entries)[1].Info()->size, 2);
  EXPECT_EQ((*entries)[2].Type(), ModeSymlink);
  EXPECT_EQ((*entries)[2].Info()->Type(), ModeSymlink);  // not followed
  EXPECT_TRUE(Is(dir_.Join("none").ReadDir(kCtx).error(), ErrNotExist));
}

// Entries read their information relative to a descriptor of their directory while the budget
// of held descriptors lasts, and by path beyond it; either way the same answers, the same error
// texts, and every descriptor closed once the listings are gone.
TEST_F(LocalFSTest, EntryInformationBeyondTheDescriptorBudget) {
  auto open_fds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  const auto fds_before = open_fds();
  {
    // More listings than the budget holds descriptors for.
    constexpr int kListings = 200;
    std::vector<std::vector<DirEntry>> listings;
    for (int i = 0; i < kListings; ++i) {
      Path d = dir_.Join("d" + std::to_string(i));
      ASSERT_FALSE(d.MkdirAll(kCtx, 0755));
      ASSERT_FALSE(d.Join("f").WriteFile(kCtx, std::string(i, 'x'), 0644));
      ASSERT_FALSE(d.Join("gone").WriteFile(kCtx, "", 0644));
      Result<std::vector<DirEntry>> entries = d.ReadDir(kCtx);
      ASSERT_TRUE(entries.ok());
      listings.push_back(*std::move(entries));
      ASSERT_FALSE(d.Join("gone").Remove(kCtx));
    }
    for (int i = 0; i < kListings; ++i) {
      ASSERT_EQ(listings[i].size(), 2u);
      EXPECT_EQ(listings[i][0].Info()->size, i);
      Result<FileInfo> gone = listings[i][1].Info();
      ASSERT_FALSE(gone.ok());
      EXPECT_TRUE(Is(gone.error(), ErrNotExist));
      EXPECT_EQ(gone.error().Message(),
                "lstat " + os_ + "/d" + std::to_string(i) + "/gone: no such file or directory");
    }
  }
  EXPECT_EQ(open_fds(), fds_before);
}

TEST_F(LocalFSTest, RemoveAllDoesNotFollowLinksOut) {
  testutil::TempDir outside_dir("outside");
  const std::string& outside = outside_dir.path();
  std::ofstream(outside + "/keep") << "k";
  ASSERT_FALSE(dir_.Join("t/u").MkdirAll(kCtx, 0755));
  ASSERT_FALSE(dir_.Join("t/u/f").WriteFile(kCtx, "x", 0644));
  ASSERT_EQ(::symlink(outside.c_str(), (os_ + "/t/link").c_str()), 0);
  ASSERT_FALSE(dir_.Join("t").RemoveAll(kCtx));
  EXPECT_FALSE(std::filesystem::exists(os_ + "/t"));
  EXPECT_TRUE(std::filesystem::exists(outside + "/keep"));
}

// Sets or clears the immutable attribute; false when this file system or user cannot.
bool SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST_F(LocalFSTest, RemoveAllOfAnUndeletableFileReportsWhyNotThatItIsNoDirectory) {
  ASSERT_FALSE(dir_.Join("d").MkdirAll(kCtx, 0755));
  ASSERT_FALSE(dir_.Join("d/f").WriteFile(kCtx, "x", 0644));
  const std::string file = os_ + "/d/f";
  if (!SetImmutable(file, true)) GTEST_SKIP() << "no immutable attribute here";
  struct Clear {
    std::string p;
    ~Clear() { SetImmutable(p, false); }
  } clear{file};
  for (const char* rel : {"d/f", "d"}) {
    Error err = dir_.Join(rel).RemoveAll(kCtx);
    EXPECT_TRUE(Is(err, ErrPermission)) << rel << ": " << (err ? err.Message() : "no error");
    EXPECT_FALSE(Is(err, ErrNotDir)) << rel;
  }
}

TEST_F(LocalFSTest, RenameAcrossFileSystemObjectsOfOneVolume) {
  ASSERT_FALSE(dir_.Join("x").WriteFile(kCtx, "1", 0644));
  ASSERT_FALSE(dir_.Join("y").WriteFile(kCtx, "2", 0644));
  Path target = *LocalPath(os_ + "/y");  // another FS object
  ASSERT_FALSE(Rename(kCtx, dir_.Join("x"), target));
  EXPECT_EQ(*target.ReadFile(kCtx), "1");
  EXPECT_TRUE(Is(dir_.Join("x").Stat(kCtx).error(), ErrNotExist));
}

// The per-user directories, with HOME pointed at a temporary directory.
class DirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = home_dir_.path();
    const char* old = std::getenv("HOME");
    old_home_ = old ? old : "";
    setenv("HOME", home_.c_str(), 1);
    ResetDirectories();
  }
  void TearDown() override {
    ResetDirectories();
    setenv("HOME", old_home_.c_str(), 1);
  }
  testutil::TempDir home_dir_{"home"};
  std::string home_, old_home_;
};

TEST_F(DirectoriesTest, Defaults) {
  EXPECT_EQ(*PellixDir()->LocalPath(), home_ + "/.pellix");
  EXPECT_EQ(*AppDataDir()->LocalPath(), home_ + "/.pellix/hovermantle");
  EXPECT_EQ(*NewFS()->AppDataDir()->LocalPath(), home_ + "/.pellix/hovermantle");
  unsetenv("HOME");
  EXPECT_FALSE(PellixDir().ok());
  setenv("HOME", home_.c_str(), 1);
}

TEST_F(DirectoriesTest, SetOnce) {
  SetPellixDir("", NewFS());  // the empty text counts as not set
  EXPECT_EQ(*AppDataDir()->LocalPath(), home_ + "/.pellix/hovermantle");
  SetPellixDir("data/p", NewFS());
  EXPECT_EQ(*PellixDir()->LocalPath(), home_ + "/data/p");
  EXPECT_THROW(SetPellixDir("/x", NewFS()), Panic);
  SetAppDataRelDir("app");
  EXPECT_EQ(*AppDataDir()->LocalPath(), home_ + "/data/p/app");
  EXPECT_THROW(SetAppDataRelDir("again"), Panic);

  ResetDirectories();
  SetPellixDir("/abs/p", NewFS());
  EXPECT_EQ(*PellixDir()->LocalPath(), "/abs/p");
}

TEST_F(DirectoriesTest, BadAppDataDirectoriesAreStoredErrors) {
  SetAppDataRelDir("/abs");
  EXPECT_EQ(AppDataDir().error().Message(), "must not be absolute: /abs");
  ResetDirectories();
  // Below the per-user data directory only.
  SetAppDataRelDir("../../outside");
  EXPECT_FALSE(AppDataDir().ok());
  ResetDirectories();
  SetAppDataRelDir("");  // the empty text counts as not set
  SetAppDataRelDir("x");
  EXPECT_EQ(*AppDataDir()->LocalPath(), home_ + "/.pellix/x");
}

TEST_F(DirectoriesTest, UserConfigDir) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  struct Case {
    const char* xdg;  // nullptr: unset
    bool home;
    std::string want;  // the path, or the error text
    bool ok;
  } cases[] = {
      {"/etc/../cfg", true, "/cfg", true},
      {"", true, home_ + "/.config", true},
      {nullptr, true, home_ + "/.config", true},
      {"relative/cfg", true, "path in $XDG_CONFIG_HOME is relative", false},
      {nullptr, false, "neither $XDG_CONFIG_HOME nor $HOME are defined", false},
  };
  for (const Case& c : cases) {
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1); else unsetenv("XDG_CONFIG_HOME");
    if (c.home) setenv("HOME", home_.c_str(), 1); else unsetenv("HOME");
    Result<Path> dir = UserConfigDir();
    if (c.ok) {
      ASSERT_TRUE(dir.ok()) << dir.error().Message();
      EXPECT_EQ(*dir->LocalPath(), c.want);
    } else {
      EXPECT_EQ(dir.error().Message(), c.want);
    }
  }
  setenv("HOME", home_.c_str(), 1);
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

TEST(TempDirTest, FromEnvironment) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  unsetenv("TMPDIR");
  EXPECT_EQ(*TempDir().LocalPath(), "/tmp");
  setenv("TMPDIR", "/var/tmp/../x", 1);
  EXPECT_EQ(*TempDir().LocalPath(), "/var/x");
  setenv("TMPDIR", "relative", 1);
  EXPECT_EQ(*TempDir().LocalPath(), "/tmp");
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

TEST(DevModeTest, PretendNotLocal) {
  HookRestorer dev = ReplaceDevMode(true);
  FSConfig cfg;
  cfg.disable_local_path = true;
  HookRestorer config = ReplaceFSConfig(cfg);
  Path p = *LocalPath("/w/Brimsteller/x");
  EXPECT_EQ(p.LocalPath().error().Message(), "pretend to not be local");
  LocalPathExemption ex[1];
  EXPECT_EQ(*p.LocalPath(ex), "/w/Brimsteller/x");
  EXPECT_EQ(*LocalPath("/w/other/x")->LocalPath(), "/w/other/x");
}

}  // namespace
}  // namespace hov::fs::local
