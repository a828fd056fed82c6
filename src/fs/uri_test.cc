#include "fs/uri.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/errors/panic.h"
#include "fs/local/local.h"
#include "testing/fs/mem_fs.h"
#include "fs/path.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::fs {
namespace {

FileSystemPtr Local() { return local::NewFS(); }

TEST(ParseAbsolutePathTest, SplitsVolumesAndNeverLeavesTheRoot) {
  struct Case {
    const char* in;
    const char* volume;
    const char* path;
  };
  const Case cases[] = {
      {"/home/u/../x", "", "home/x"},
      {"/", "", "."},
      {"/../../a/..", "", "."},
      {"/../../etc/passwd", "", "etc/passwd"},
      {"C:\\x\\y", "C:", "x/y"},
      {"C:", "C:", "."},
      {"C:/..\\..\\z", "C:", "z"},
      {"//server/share/x/y", "//server/share", "x/y"},
      {"\\\\server\\share", "//server/share", "."},
      // Either separator ends the share: a volume never ends in one, and the volume of a path
      // is the one its URI gives back.
      {"\\\\server\\share/x", "//server/share", "x"},
      {"//a/b\\", "//a/b", "."},
  };
  for (const Case& c : cases) {
    Result<VolumeAndPath> r = ParseAbsolutePath(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().Message();
    EXPECT_EQ(r->volume, c.volume) << c.in;
    EXPECT_EQ(r->path, c.path) << c.in;
  }
}

TEST(ParseAbsolutePathTest, Errors) {
  struct Case {
    const char* in;
    const char* message;
  };
  const Case cases[] = {
      {"C:x", "invalid syntax: C:x"},
      {"//server", "invalid path: //server"},
      {"///x", "empty host name for UNC-like path: ///x"},
      {"//", "empty host name for UNC-like path: //"},
      {"//h//x", "empty share name for UNC-like path: //h//x"},
      {"//h/", "empty share name for UNC-like path: //h/"},
      {"//h\\", "empty share name for UNC-like path: //h\\"},
      {"//h\x7f/s", "invalid host name for UNC-like path: //h\x7f/s"},
      {"1:/x", "invalid drive letter: 1:/x"},
      {"rel/x", "rel/x must be an absolute path: path is not absolute"},
  };
  for (const Case& c : cases) {
    Result<VolumeAndPath> r = ParseAbsolutePath(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_TRUE(Is(ParseAbsolutePath("x").error(), ErrPathNotAbsolute));
}

TEST(DisplayURITest, Forms) {
  struct Case {
    const char* uri;
    const char* display;
  };
  const Case cases[] = {
      {"file:///home/u/a", "/home/u/a"},
      {"file:///", "/"},
      {"file:///a%20b/c%2Bd", "/a b/c+d"},
      {"file:///C:/x", "C:\\x"},
      {"file://server/share/x", "\\\\server\\share\\x"},
      {"ssh://h/p", "/h/p"},
      {"vscode-remote://host/a/../x", "/host/x"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = DisplayURI(c.uri);
    ASSERT_TRUE(r.ok()) << c.uri << ": " << r.error().Message();
    EXPECT_EQ(*r, c.display) << c.uri;
    EXPECT_EQ(Uri(c.uri).DisplayString(), c.display);
  }
}

TEST(DisplayURITest, FailuresAndFallbacks) {
  for (const char* text : {"C:\\x", "C:/x", "plain"}) {
    Result<std::string> r = DisplayURI(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(Is(r.error(), ErrUnknownURIScheme)) << r.error().Message();
    EXPECT_EQ(Uri(text).DisplayString(), text);  // never fails
    EXPECT_EQ(FormatLogURI(text), text);
  }
  EXPECT_EQ(DisplayURI("plain").error().Message(), "uri: \"plain\": unknown uri scheme");
  EXPECT_EQ(DisplayURI("file:").error().Message(), "path is empty");
  EXPECT_EQ(DisplayURI("file:x").error().Message(), "path is empty");  // opaque, no path
  EXPECT_EQ(DisplayURI("file:///%zz").error().Message(),
            "parse \"file:///%zz\": invalid URL escape \"%zz\"");
  // Log locations: file URIs as they are, others in display form.
  EXPECT_EQ(FormatLogURI("file:///tmp/a%20b.log"), "file:///tmp/a%20b.log");
  EXPECT_EQ(FormatLogURI("ssh://h/log"), "/h/log");
}

TEST(ResolveURITest, ResolvesLinksAsFarAsThePathExists) {
  testutil::TempDir dir("resolve");
  char* real_root = ::realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real_root, nullptr);
  const std::string root = real_root;
  std::free(real_root);
  dir.Mkdir("real");
  ASSERT_EQ(::symlink("real", dir.Join("link").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.Join("loop").c_str()), 0);
  EXPECT_EQ(*ResolveURI("file://" + dir.Join("link/missing/f.txt")), root + "/real/missing/f.txt");
  // A link loop cannot be resolved: the display text comes back as it is.
  EXPECT_EQ(*ResolveURI("file://" + dir.Join("loop/x")), dir.Join("loop/x"));
  EXPECT_FALSE(ResolveURI("plain").ok());
}

TEST(UriTest, LocalPathsRoundTrip) {
  FileSystemPtr fs = Local();
  struct Case {
    const char* path;
    const char* uri;
  };
  const Case cases[] = {
      {".", "file:///"},
      {"a/b c", "file:///a/b%20c"},
      {"a+b/x@y;z=1,2$&~", "file:///a+b/x@y;z=1,2$&~"},
      {"q?/h#/p%", "file:///q%3F/h%23/p%25"},
      {"\xC3\xA9t\xC3\xA9", "file:///%C3%A9t%C3%A9"},
  };
  for (const Case& c : cases) {
    Path p = Path::OnFS(fs, c.path);
    EXPECT_EQ(p.UriString(), c.uri);
    Result<Path> back = PathFromURIStringAndFS(c.uri, fs);
    ASSERT_TRUE(back.ok()) << c.uri << ": " << back.error().Message();
    EXPECT_EQ(back->RawPath(), c.path);
    EXPECT_EQ(back->UriString(), c.uri);
  }
}

TEST(UriTest, InputNormalisation) {
  FileSystemPtr fs = Local();
  Result<Path> escaped = PathFromURIStringAndFS("file://wsl%24/Ubuntu/home/x", fs);
  Result<Path> plain = PathFromURIStringAndFS("file://wsl$/Ubuntu/home/x", fs);
  ASSERT_TRUE(escaped.ok()) << escaped.error().Message();
  ASSERT_TRUE(plain.ok()) << plain.error().Message();
  EXPECT_EQ(escaped->UriString(), plain->UriString());
  EXPECT_EQ(escaped->UriString(), "file://wsl$/Ubuntu/home/x");
  EXPECT_EQ(escaped->RawPath(), "home/x");

  Result<Path> plus = PathFromURIStringAndFS("file:///a%2Bb", fs);
  ASSERT_TRUE(plus.ok());
  EXPECT_EQ(plus->RawPath(), "a+b");
  EXPECT_EQ(NormalizeURIInput("file:///a%2b"), "file:///a%2b");  // lower case left to the parser
}

TEST(UriTest, NoAbsoluteRootFileSystem) {
  FileSystemPtr fs = local::NewUnreachableFS("ssh://");
  EXPECT_EQ(Path::OnFS(fs, "h/x").UriString(), "ssh://h/x");
  EXPECT_EQ(Path::OnFS(fs, ".").UriString(), "ssh:///");

  Result<Path> p = PathFromURIStringAndFS("ssh://h/x", fs);
  ASSERT_TRUE(p.ok()) << p.error().Message();
  EXPECT_EQ(p->RawPath(), "h/x");
  EXPECT_EQ(PathFromURIStringAndFS("ssh:///h/x", fs).error().Message(),
            "expected path /h/x to not start with /");
  Result<Path> other = PathFromURIStringAndFS("git://h/x", fs);
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(Is(other.error(), ErrURISchemePrefixMismatch));
  EXPECT_EQ(other.error().Message(),
            "expected uri git://h/x to start with ssh://: URI scheme prefix doesn't match");
  // Queries and fragments cannot be unescaped.
  EXPECT_EQ(PathFromURIStringAndFS("ssh://h/x?q=1", fs).error().Message(),
            "unexpected uri format ssh://h/x?q=1");
  // A URI never names a place above the root.
  Result<Path> up = PathFromURIStringAndFS("ssh://../../x", fs);
  ASSERT_TRUE(up.ok()) << up.error().Message();
  EXPECT_EQ(up->RawPath(), "x");
}

TEST(UriTest, PlainFileSystemRules) {
  auto mem = testutil::MemFS::Make("mem://");
  FileSystemPtr fs = mem;
  EXPECT_EQ(mem->At(".").UriString(), "mem:///");
  EXPECT_EQ(mem->At("a b").UriString(), "mem:///a%20b");
  EXPECT_EQ(PathFromURIStringAndFS("mem://x", fs).error().Message(),
            "expected path x to start with /");
  EXPECT_EQ(PathFromURIStringAndFS("mem:///../../etc", fs)->RawPath(), "etc");
  EXPECT_EQ(PathFromURIStringAndFS("mem:///a%20b", fs)->RawPath(), "a b");
  EXPECT_TRUE(PathFromURIAndFS(Uri(), fs).IsZero());
  EXPECT_THROW((void)PathFromURIAndFS(Uri("other:///x"), fs), Panic);
}

TEST(AbsolutePathTest, UrisAndPaths) {
  auto mem = testutil::MemFS::Make("mem://");
  FileSystemPtr fs = mem;
  EXPECT_EQ(AbsolutePath("mem:///a/b", fs)->RawPath(), "a/b");
  EXPECT_EQ(AbsolutePath("/a/../../b", fs)->RawPath(), "b");
  EXPECT_EQ(AbsolutePath("/", fs)->RawPath(), ".");
  // A text with a query is no own URI and not absolute either.
  Result<Path> q = AbsolutePath("mem:///a?x", fs);
  ASSERT_FALSE(q.ok());
  EXPECT_TRUE(Is(q.error(), ErrPathNotAbsolute));
  EXPECT_EQ(q.error().Message(), "mem:///a?x must be an absolute path: path is not absolute");
  EXPECT_TRUE(IsOwnURI("mem:///a", *fs));
  EXPECT_FALSE(IsOwnURI("/mem://a", *fs));
  EXPECT_FALSE(IsOwnURI("file:///a", *fs));

  FileSystemPtr lfs = Local();
  Result<Path> lp = AbsolutePath("/x/../y", lfs);
  ASSERT_TRUE(lp.ok());
  EXPECT_EQ(lp->RawPath(), "y");
  EXPECT_EQ(lp->DisplayString(), "/y");
  EXPECT_EQ(AbsolutePath("file:///a%20b", lfs)->DisplayString(), "/a b");
}

TEST(RelativePathTest, Values) {
  EXPECT_TRUE(NewRelativePath("")->IsZero());
  EXPECT_EQ(NewRelativePath("a\\b/../c")->String(), "a/c");
  EXPECT_EQ(NewRelativePath("../x")->String(), "../x");
  EXPECT_FALSE(NewRelativePath("../x")->IsLocal());
  EXPECT_TRUE(NewRelativePath(".")->IsLocal());
  EXPECT_EQ(NewRelativePath("/abs").error().Message(), "must not be absolute: /abs");
  EXPECT_EQ(NewRelativePath("C:\\x").error().Message(), "must not be absolute: C:\\x");
  EXPECT_EQ(NewRelativePath("//h").error().Message(), "invalid path: //h");

  RelativePath ab = *NewRelativePath("a/b");
  EXPECT_TRUE(*ab.Contains(*NewRelativePath("a/b/c")));
  EXPECT_TRUE(*ab.Contains(ab));
  EXPECT_FALSE(*ab.Contains(*NewRelativePath("a/bc")));
  EXPECT_TRUE(*NewRelativePath(".")->Contains(ab));
  EXPECT_FALSE(*NewRelativePath(".")->Contains(*NewRelativePath("../a")));
  EXPECT_EQ(NewRelativePath("../x")->Contains(ab).error().Message(), "unsupported: ../x");
  EXPECT_EQ(RelativePath().Contains(ab).error().Message(), "path is zero");
  EXPECT_EQ(ab.Contains(RelativePath()).error().Message(), "other path is zero");

  EXPECT_EQ(ab.Join({"..", "..", "..", "c"}).String(), "../c");
  EXPECT_EQ(ab.Dir().String(), "a");
  EXPECT_EQ(NewRelativePath("x")->Dir().String(), ".");
  EXPECT_THAT(ab.GetPathComponents(), ::testing::ElementsAre("a", "b"));
  EXPECT_TRUE(NewRelativePath(".")->GetPathComponents().empty());
  struct ExtCase {
    const char* path;
    const char* ext;
  };
  for (const ExtCase& c : {ExtCase{"a/b.txt", ".txt"}, ExtCase{".", ""}, ExtCase{"a/..", ""},
                           ExtCase{"a.b/c", ""}, ExtCase{".bashrc", ".bashrc"}}) {
    EXPECT_EQ(NewRelativePath(c.path)->Ext(), c.ext) << c.path;
  }
}

TEST(ComputeRelativePathTest, Cases) {
  struct Case {
    const char* base;
    const char* target;
    bool ci;
    const char* want;
  };
  const Case cases[] = {
      {"a/b", "a/c", false, "../c"},
      {"a", "a", false, "."},
      {".", "x", false, "x"},
      {"x/y", ".", false, "../.."},
      {"A/b", "a/b", false, "../../a/b"},
      {"A/b", "a/B/c", true, "c"},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89/x", true, "x"},  // Étë vs éTÉ
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeRelativePath(c.base, c.target, c.ci), c.want) << c.base << " " << c.target;
  }
}

TEST(RelTest, AcrossFileSystems) {
  auto a = testutil::MemFS::Make("mem://");
  auto b = testutil::MemFS::Make("mem://");
  auto other = testutil::MemFS::Make("zip://");
  EXPECT_EQ(Rel(a->At("x/y"), b->At("x/z"))->String(), "../z");
  EXPECT_EQ(Rel(a->At("x"), other->At("x")).error().Message(),
            "base and target must have the same URI scheme prefix: mem:// != zip://");
  EXPECT_EQ(Rel(Path(), a->At("x")).error().Message(), "base path  has nil fs");

  b->panic_in_prefix = true;
  Result<RelativePath> r = Rel(a->At("x"), b->At("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().Message(),
              ::testing::MatchesRegex("panic calling URISchemePrefix on \\*.*MemFS: no prefix here"));

  // A local base uses the local rule, whatever the target is.
  Path local_base = *AbsolutePath("/x", Local());
  EXPECT_EQ(Rel(local_base, a->At("x")).error().Message(), "target must be an OS path");
  EXPECT_TRUE(Uri("file:///A").EqualsIgnoreCase(Uri("FILE:///a")));
}

}  // namespace
}  // namespace hov::fs
