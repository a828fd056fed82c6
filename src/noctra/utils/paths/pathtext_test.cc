#include "noctra/utils/paths/pathtext.h"

#include <string>

#include "fs/local/local.h"
#include "gtest/gtest.h"

namespace hov::noctra::utils {
namespace {

struct Case {
  std::string in;
  std::string want;
};

TEST(PathTextTest, IsAbsPath) {
  struct AbsCase {
    std::string in;
    bool want;
  };
  for (const AbsCase& c : std::initializer_list<AbsCase>{
           {"", false},
           {"C:", true},
           {"C:\\x", true},
           {"C:x", false},
           {"\\\\server\\share", true},
           {"/x", true},
           {"a/b", false},
           {"1:/x", false},
       }) {
    EXPECT_EQ(IsAbsPath(c.in), c.want) << c.in;
  }
}

TEST(PathTextTest, PathBase) {
  for (const Case& c : std::initializer_list<Case>{
           {"", "."},
           {"C:\\", "C:/"},
           {"C:///", "C:/"},
           {"C:", "C:"},
           {"C:\\Users\\", "Users"},
           {"///", "/"},
           {"a", "a"},
           {"/a/b//", "b"},
           {"//srv/share", "share"},
       }) {
    EXPECT_EQ(PathBase(c.in), c.want) << c.in;
  }
}

TEST(PathTextTest, PathDir) {
  for (const Case& c : std::initializer_list<Case>{
           {"", "."},
           {"C:\\a\\b.txt", "C:/a"},
           {"C:\\a", "C:/"},
           {"C:", "C:/"},
           {"C:/", "C:/"},
           {"//srv", "//srv"},
           {"//srv/share/x", "//srv/share"},
           {"a", "."},
           {"/a/b", "/a"},
           {"/a", "/"},
           {"a/../b/c", "b"},
       }) {
    EXPECT_EQ(PathDir(c.in), c.want) << c.in;
  }
}

TEST(PathTextTest, URIToPath) {
  for (const Case& c : std::initializer_list<Case>{
           {"file:///home/u/a%20b.txt", "/home/u/a b.txt"},
           {"file:///c:/x/y", "c:/x/y"},
           {"file://c:/x", "c:/x"},
           {"file://localhost/etc/hosts", "/etc/hosts"},
           {"file://server/share/x", "//server/share/x"},
           {"file://wsl%24/Ubuntu/home", "//wsl$/Ubuntu/home"},
           {"file:///a%2Bb", "/a+b"},
           {"C:\\x\\y", "C:/x/y"},
           {"file:///a%zz", "/a%zz"},
           {"file:///c:/bad%zz\\q", "c:/bad%zz/q"},
           {"file:/", "file:/"},
           {"http://h/x", "http://h/x"},
       }) {
    EXPECT_EQ(URIToPath(c.in), c.want) << c.in;
  }
}

TEST(PathTextTest, PathToURI) {
  for (const Case& c : std::initializer_list<Case>{
           {"/home/u/a", "file:///home/u/a"},
           {"C:\\x", "file:///C:/x"},
           {"//srv/share", "file://srv/share"},
           {"rel/x", "file:///rel/x"},
           {"file:///x", "file:///x"},
           {"a b", "file:///a b"},
       }) {
    EXPECT_EQ(PathToURI(c.in), c.want) << c.in;
  }
}

TEST(PathTextTest, PathFromURIOrAbs) {
  fs::FileSystemPtr fs = fs::local::NewFS();
  EXPECT_EQ(PathFromURIOrAbs("/x", nullptr).error().Message(), "nil fileSystem");

  Result<fs::Path> from_uri = PathFromURIOrAbs("file:///tmp/a%20b", fs);
  ASSERT_TRUE(from_uri.ok()) << from_uri.error().Message();
  EXPECT_EQ(from_uri->DisplayString(), "/tmp/a b");

  Result<fs::Path> from_abs = PathFromURIOrAbs("\\tmp\\x\\..\\y", fs);
  ASSERT_TRUE(from_abs.ok()) << from_abs.error().Message();
  EXPECT_EQ(from_abs->DisplayString(), "/tmp/y");

  Result<fs::Path> rel = PathFromURIOrAbs("tmp/x", fs);
  ASSERT_FALSE(rel.ok());
  EXPECT_TRUE(Is(rel.error(), fs::ErrPathNotAbsolute)) << rel.error().Message();
}

}  // namespace
}  // namespace hov::noctra::utils
