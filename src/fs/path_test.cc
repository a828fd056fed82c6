#include "fs/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/errors/panic.h"
#include "fs/local/local.h"
#include "testing/fs/mem_fs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::fs {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

const Context kCtx = Context::Background();
HOV_SENTINEL_ERROR(kRenameBroken, "rename broken");
HOV_SENTINEL_ERROR(kBroken, "broken");

// A fresh directory under the test's temporary directory, as a local Path.
class LocalDirTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = *local::LocalPath(dir_os_); }
  testutil::TempDir tmp_{"path"};
  const std::string dir_os_ = tmp_.path();
  Path dir_;
};

TEST(PathTest, JoinCleansAndNeverLeavesTheRoot) {
  auto fs = testutil::MemFS::Make();
  struct Case {
    const char* base;
    std::vector<std::string> elems;
    const char* want;
  };
  const Case cases[] = {
      {"a", {".."}, "."},
      {"a", {"..", ".."}, "."},
      {"a", {"../../x"}, "x"},
      {"a/b", {"../../../../etc", "passwd"}, "etc/passwd"},
      {".", {}, "."},
      {"a", {"", "b", ""}, "a/b"},
      {"a", {"/b"}, "a/b"},
      {"a", {"./c//d/."}, "a/c/d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs->At(c.base).Join(c.elems).RawPath(), c.want) << c.base;
  }
  EXPECT_EQ(fs->At("a").JoinRel(*NewRelativePath("../../x")).RawPath(), "x");
  // Joining one name takes a shortcut for plain names; it must clean exactly as the general join.
  for (const char* base : {".", "a", "a/b", "", "/", "/a", ".."}) {
    for (const char* name : {"x", ".x", "..x", ".", "..", "", "x/y", "/x", "x/"}) {
      EXPECT_EQ(fs->At(base).Join(name).RawPath(),
                fs->At(base).Join(std::initializer_list<std::string_view>{name}).RawPath())
          << base << " + " << name;
    }
  }
}

TEST(PathTest, ZeroPath) {
  Path zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.DisplayString(), "");
  EXPECT_EQ(zero.UriString(), "");
  EXPECT_EQ(*zero.LocalPath(), "");
  EXPECT_TRUE(zero.Root().IsZero());
  EXPECT_EQ(zero.AtomicWrite(kCtx, "x", 0644).Message(), "cannot write to zero path");
  try {
    (void)zero.Join("x");
    ADD_FAILURE() << "Join on the zero Path must abort";
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(), "path  has nil fs");
  }
  // A file system with an empty path is not zero.
  EXPECT_FALSE(testutil::MemFS::Make()->At("").IsZero());
}

TEST(PathTest, Navigation) {
  auto fs = testutil::MemFS::Make();
  EXPECT_EQ(fs->At(".").DisplayString(), "/");
  EXPECT_EQ(fs->At("a/b").DisplayString(), "/a/b");
  EXPECT_EQ(fs->At(".").Dir().RawPath(), ".");
  EXPECT_EQ(fs->At("a").Dir().RawPath(), ".");
  EXPECT_EQ(fs->At("a/b/c").Dir().RawPath(), "a/b");
  EXPECT_TRUE(fs->At(".").GetPathComponents().empty());
  EXPECT_THAT(fs->At("a/b/c").GetPathComponents(), ElementsAre("a", "b", "c"));
  EXPECT_EQ(fs->At("noslash").Name(), "noslash");
  EXPECT_EQ(fs->At("a/b.c").Name(), "b.c");
  struct ExtCase {
    const char* path;
    const char* ext;
  };
  for (const ExtCase& c : {ExtCase{"a/b.txt", ".txt"}, ExtCase{"a/.bashrc", ".bashrc"},
                           ExtCase{"a.b/c", ""}, ExtCase{".", ""}}) {
    EXPECT_EQ(fs->At(c.path).Ext(), c.ext) << c.path;
  }
  EXPECT_EQ(fs->At("a/b").LocalPath().error().Message(),
            "not a local path; got path a/b with scheme prefix mem://");
  EXPECT_FALSE(fs->At("a").IsLocalPath());

  EXPECT_EQ(fs->At("a").RelativeTo(fs->At("a"))->String(), ".");
  EXPECT_EQ(fs->At("a/b/c").RelativeTo(fs->At("a"))->String(), "b/c");
  EXPECT_FALSE(fs->At("b").IsRelativeTo(fs->At("a")));
  EXPECT_EQ(fs->At("a/b").RelativeToRoot().String(), "a/b");
}

TEST(PathTest, AppendFileFallback) {
  auto fs = testutil::MemFS::Make();
  Path p = fs->At("log.txt");
  ASSERT_FALSE(p.AppendFile(kCtx, "one", 0600));
  ASSERT_FALSE(p.AppendFile(kCtx, "two", 0644));
  EXPECT_EQ(fs->Files().at("log.txt").first, "onetwo");
  EXPECT_EQ(fs->Files().at("log.txt").second, 0644u);

  fs->read_error = NewPathError("open", "log.txt", Error(ErrPermission));
  Error err = p.AppendFile(kCtx, "three", 0644);
  EXPECT_TRUE(Is(err, ErrPermission));
  EXPECT_EQ(fs->Files().at("log.txt").first, "onetwo");  // nothing written
}

TEST(PathTest, AtomicWriteRenameFailureRemovesTemporary) {
  auto fs = testutil::MemFS::Make();
  fs->rename_error = kRenameBroken;
  Error err = fs->At("dir/b.txt").AtomicWrite(kCtx, "data", 0644);
  ASSERT_TRUE(err);
  EXPECT_TRUE(Is(err, kRenameBroken));
  EXPECT_THAT(err.Message(), MatchesRegex("atomic rename dir/b\\.txt\\.[0-9a-f]{8}-[0-9a-f]{4}-4"
                                          "[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.tmp → "
                                          "b\\.txt: rename broken"));
  EXPECT_TRUE(fs->Files().empty());
}

TEST(PathTest, RenameNeedsOneFileSystem) {
  auto a = testutil::MemFS::Make();
  auto b = testutil::MemFS::Make();
  ASSERT_FALSE(a->At("x").WriteFile(kCtx, "1", 0644));
  ASSERT_FALSE(Rename(kCtx, a->At("x"), a->At("y")));
  EXPECT_EQ(a->Files().count("y"), 1u);
  Error err = Rename(kCtx, a->At("y"), b->At("y"));
  EXPECT_THAT(err.Message(),
              MatchesRegex("oldPath and newPath must be on the same FS \\(\\*.*MemFS vs \\*.*MemFS\\)"));
  Path local_path = *local::LocalPath("/tmp/x");
  EXPECT_THAT(Rename(kCtx, a->At("y"), local_path).Message(),
              MatchesRegex(".*MemFS vs \\*local\\.FS\\)"));
}

TEST(PathTest, CapabilitiesThroughDecorators) {
  FileSystemPtr fs = local::NewFS();
  EXPECT_TRUE(IsFS<LocalFS>(fs));
  EXPECT_TRUE(IsFS<NewPathFromURIFS>(fs));
  EXPECT_FALSE(IsFS<MultiStatter>(fs));
  EXPECT_FALSE(IsFS<NoAbsoluteRootFS>(fs));
  const local::FS* inner = AsFS<local::FS>(fs);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(UnwrapAllFS(fs).get(), inner);
  // The outermost FileOpener is the logging decorator's, not the local one's.
  EXPECT_NE(dynamic_cast<const FileSystem*>(AsFS<FileOpener>(fs)), UnwrapAllFS(fs).get());
  std::shared_ptr<const LocalFS> shared = AsFSShared<LocalFS>(fs);
  EXPECT_EQ(fs.use_count(), 2);
  EXPECT_EQ(*shared->LocalPath("a"), "/a");
}

TEST_F(LocalDirTest, StatAndReadLimits) {
  ASSERT_FALSE(dir_.Join("empty").WriteFile(kCtx, "", 0644));
  ASSERT_FALSE(dir_.Join("one").WriteFile(kCtx, "x", 0644));
  struct Case {
    const char* name;
    int64_t limit;
    const char* data;
    bool too_large;
  };
  const Case cases[] = {
      {"empty", 0, "", false},
      {"one", 0, "", true},
      {"one", 1, "x", false},
      {"one", -1, "x", false},
  };
  for (const Case& c : cases) {
    Result<StatAndReadResult> r = dir_.Join(c.name).StatAndRead(kCtx, c.limit);
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(r->data, c.data) << c.name << " " << c.limit;
    EXPECT_EQ(r->too_large, c.too_large) << c.name << " " << c.limit;
  }
  Result<StatAndReadResult> d = dir_.StatAndRead(kCtx, 0);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->info.IsDir());
  EXPECT_FALSE(d->too_large);
  EXPECT_TRUE(Is(dir_.Join("missing").StatAndRead(kCtx, -1).error(), ErrNotExist));
}

// A file system whose one-call StatAndRead and sized read answer as told, counting the calls, so
// the generic algorithm's fallbacks can be watched.
class CapableMemFS : public testutil::MemFS, public StatReader, public SizedFileReader {
 public:
  Error stat_read_error;  // null: serve "served" from StatAndRead
  Error sized_error;      // null: serve `sized_data` from ReadFileWithSize
  std::string sized_data;
  mutable int stat_reads = 0, sized_reads = 0;
  mutable int64_t sized_size = -1;

  Result<StatAndReadResult> StatAndRead(const Context&, std::string_view, int64_t) const override {
    ++stat_reads;
    if (stat_read_error) return stat_read_error;
    StatAndReadResult r;
    r.data = "served";
    return r;
  }
  Result<std::string> ReadFileWithSize(const Context&, std::string_view,
                                       int64_t size) const override {
    ++sized_reads;
    sized_size = size;
    if (sized_error) return sized_error;
    return sized_data;
  }
};

TEST(PathTest, StatAndReadFallsBackWhenCapabilitiesDecline) {
  const Error kDecline = errors::WithStack(ErrNotImplemented);
  struct Case {
    const char* name;
    Error stat_read_error, sized_error;
    std::string sized_data;
    int64_t limit;
    const char* want_data;  // nullptr: want_error
    Error want_error;
    bool too_large;
    int stat_reads, sized_reads;
  };
  const Case cases[] = {
      {"own StatAndRead serves", nullptr, nullptr, "", -1, "served", nullptr, false, 1, 0},
      {"own StatAndRead fails: no fallback", kBroken, nullptr, "", -1, nullptr, kBroken, false, 1,
       0},
      {"sized read serves", kDecline, nullptr, "sized", -1, "sized", nullptr, false, 1, 1},
      {"both decline: plain ReadFile", kDecline, kDecline, "", -1, "hello", nullptr, false, 1, 1},
      {"sized read fails: no fallback", kDecline, kBroken, "", -1, nullptr, kBroken, false, 1, 1},
      {"over the limit: never read", kDecline, nullptr, "", 4, "", nullptr, true, 1, 0},
      {"grew past the limit while read", kDecline, nullptr, "hello!", 5, "", nullptr, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fs = std::make_shared<CapableMemFS>();
    ASSERT_FALSE(fs->WriteFile(kCtx, "f", "hello", 0644));
    fs->stat_read_error = c.stat_read_error;
    fs->sized_error = c.sized_error;
    fs->sized_data = c.sized_data;
    Result<StatAndReadResult> r = StatAndRead(kCtx, *fs, "f", c.limit);
    EXPECT_EQ(fs->stat_reads, c.stat_reads);
    EXPECT_EQ(fs->sized_reads, c.sized_reads);
    if (c.want_data == nullptr) {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(Is(r.error(), c.want_error)) << r.error().Message();
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(r->data, c.want_data);
    EXPECT_EQ(r->too_large, c.too_large);
    if (c.sized_reads > 0) EXPECT_EQ(fs->sized_size, 5);  // the size Stat gave
    if (c.stat_read_error) EXPECT_EQ(r->info.size, 5);     // the fallback's own Stat
  }
}

TEST_F(LocalDirTest, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  Path f = dir_.Join("state.json");
  ASSERT_FALSE(f.WriteFile(kCtx, "old contents that are longer", 0600));
  ASSERT_FALSE(f.AtomicWrite(kCtx, "new", 0600));
  EXPECT_EQ(*f.ReadFile(kCtx), "new");
  Result<std::vector<DirEntry>> entries = dir_.ReadDir(kCtx);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].Name(), "state.json");
  // The rename into a missing directory fails and the temporary goes away with it.
  Error err = dir_.Join("missing/x").AtomicWrite(kCtx, "y", 0600);
  EXPECT_TRUE(Is(err, ErrNotExist));
  EXPECT_EQ(dir_.ReadDir(kCtx)->size(), 1u);
}

TEST_F(LocalDirTest, ReadFileAsUTF8AndOpen) {
  Path f = dir_.Join("bom.txt");
  ASSERT_FALSE(f.WriteFile(kCtx, "\xEF\xBB\xBFhi", 0644));
  EXPECT_EQ(*f.ReadFileAsUTF8NoBom(kCtx), "hi");
  Result<ReadCloserPtr> r = f.Open(kCtx);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*io::ReadAll(**r), "\xEF\xBB\xBFhi");
  EXPECT_FALSE((*r)->Close());
  EXPECT_TRUE(Is(dir_.Join("none").ReadFileAsUTF8NoBom(kCtx).error(), ErrNotExist));
}

}  // namespace
}  // namespace hov::fs
