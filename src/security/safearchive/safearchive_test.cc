#include "security/safearchive/safearchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::safearchive {
namespace {

struct Entry {
  std::string name;
  uint32_t unix_mode = 0100644;  // st_mode as stored by a Unix archiver
  std::string data = "x";
};

// Builds archives with python's zipfile, an archiver we did not write, so names and modes are
// stored exactly as an attacker's tool would store them.
class ZipFixture : public ::testing::Test {
 protected:

  std::string MakeZip(const std::vector<Entry>& entries) {
    std::string zip = dir_ + "/a" + std::to_string(count_++) + ".zip";
    std::ostringstream py;
    py << "import zipfile\n"
       << "z = zipfile.ZipFile(" << Quote(zip) << ", 'w', zipfile.ZIP_DEFLATED)\n";
    for (const auto& e : entries) {
      py << "i = zipfile.ZipInfo(" << Quote(e.name) << ")\n"
         << "i.create_system = 3\n"
         << "i.external_attr = " << e.unix_mode << " << 16\n"
         << "z.writestr(i, " << Quote(e.data) << ")\n";
    }
    py << "z.close()\n";
    std::string script = dir_ + "/make.py";
    std::ofstream(script) << py.str();
    EXPECT_EQ(std::system(("python3 '" + script + "'").c_str()), 0);
    return zip;
  }

  static std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
      if (c == '\\' || c == '\'') out.push_back('\\');
      out.push_back(c);
    }
    return out + "'";
  }

  static std::vector<std::string> Names(const Reader& r) {
    std::vector<std::string> names;
    for (const auto& f : r.Files()) names.push_back(f.Name);
    return names;
  }

  testutil::TempDir tmp_{"safearchive_test"};
  std::string dir_ = tmp_.path();
  int count_ = 0;
};

TEST(SanitizePathTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"../../etc/passwd", "etc/passwd"},
      {"/etc/passwd", "etc/passwd"},
      {"..\\..\\etc\\passwd", "etc/passwd"},
      {"../", ""},
      {"..", ""},
      {"/", ""},
      {"", ""},
      {"dir/", "dir/"},
      {"dir\\", "dir/"},
      {"a/./b//c", "a/b/c"},
      {"a/b/../../../c", "c"},
      {"a/../b/", "b/"},
      {"./a", "a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SanitizePath(in), want) << in;
}

TEST(HasWindowsShortFilenamesTest, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"PROGRA~1/x", true}, {"dir/file~12", true}, {"a\\b~3.txt", true},
      {"a~b", false},       {"a/~/b", false},      {"plain/name.txt", false},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(HasWindowsShortFilenames(in), want) << in;
}

TEST_F(ZipFixture, DefaultModeCleansTraversalNames) {
  auto r = OpenReader(MakeZip({{"../../etc/passwd"}, {"/abs/x"}, {"..\\..\\win\\y"}, {"ok/z"}}));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ((*r)->GetSecurityMode(), kDefaultMode);
  EXPECT_EQ(Names(**r), (std::vector<std::string>{"etc/passwd", "abs/x", "win/y", "ok/z"}));
  // Opening by name sees the cleaned names only.
  auto f = (*r)->Open("etc/passwd");
  ASSERT_TRUE(f.ok()) << f.error().Message();
  EXPECT_FALSE((*r)->Open("../../etc/passwd").ok());
  EXPECT_FALSE((*r)->Close());
}

TEST_F(ZipFixture, LinksBlockPathsThroughThem) {
  const uint32_t kLink = 0120777;
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    SecurityMode mode;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"entries through a link and the link's own name again are dropped",
       {{"lnk", kLink, "/etc"}, {"lnk/evil"}, {"lnk", 0100644}, {"other"}},
       kDefaultMode, {"lnk", "other"}},
      {"a traversal name resolving through the link is dropped",
       {{"lnk", kLink, "/etc"}, {"x/../lnk/evil"}}, kDefaultMode, {"lnk"}},
      {"case differs: kept without folding",
       {{"lnk", kLink, "/etc"}, {"LNK/x"}}, kDefaultMode, {"lnk", "LNK/x"}},
      {"case differs: dropped with folding",
       {{"lnk", kLink, "/etc"}, {"LNK/x"}}, kDefaultMode | ModeFoldCaseForLinks, {"lnk"}},
      {"a link through an earlier link is dropped and does not block later paths",
       {{"a", kLink, "/"}, {"a/b", kLink, "/"}, {"b/c"}}, kDefaultMode, {"a", "b/c"}},
      {"link check uses the cleaned path even when names are kept",
       {{"./lnk", kLink, "/etc"}, {"lnk//evil"}, {"ok"}}, ModeBlockLinkedPaths, {"./lnk", "ok"}},
      {"a link's directory form is the same path",
       {{"d/", kLink, "/etc"}, {"d/x"}}, kDefaultMode, {"d/"}},
      {"mode 0 keeps everything as stored",
       {{"lnk", kLink, "/etc"}, {"lnk/evil"}, {"../up"}}, 0, {"lnk", "lnk/evil", "../up"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto r = OpenReader(MakeZip(tc.entries));
    ASSERT_TRUE(r.ok()) << r.error().Message();
    (*r)->SetSecurityMode(tc.mode);
    EXPECT_EQ(Names(**r), tc.want);
  }
}

TEST_F(ZipFixture, SpecialFilesShortNamesAndModeBits) {
  auto r = OpenReader(MakeZip({
      {"fifo", 010644},
      {"chr", 020644},
      {"blk", 060644},
      {"sock", 0140644},
      {"suid", 0104755},
      {"PROGRA~1/x"},
      {"dir/file~12"},
      {"a~b"},
  }));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ((*r)->Files().size(), 8u);  // the default mode drops none of these

  (*r)->SetSecurityMode(ModeSkipSpecialFiles | ModeClearSpecialBits | ModeSkipShortNames);
  EXPECT_EQ(Names(**r), (std::vector<std::string>{"suid", "a~b"}));
  const zip::File& suid = (*r)->Files()[0];
  EXPECT_EQ(suid.Mode(), zip::FileMode{0755});
  EXPECT_EQ(suid.ExternalAttrs >> 16, 0100755u);

  // Going back to mode 0 restores the archive's own entries, names and modes.
  (*r)->SetSecurityMode(0);
  ASSERT_EQ((*r)->Files().size(), 8u);
  EXPECT_EQ((*r)->Files()[4].Mode(), zip::kModeSetuid | 0755);
}

TEST_F(ZipFixture, ModeChangesRefilterFromTheArchiveList) {
  auto r = OpenReader(MakeZip({{"../a"}, {"b\\c"}}));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  (*r)->SetSecurityMode(0);
  EXPECT_EQ(Names(**r), (std::vector<std::string>{"../a", "b\\c"}));
  (*r)->SetSecurityMode(kDefaultMode);
  EXPECT_EQ(Names(**r), (std::vector<std::string>{"a", "b/c"}));
  (*r)->SetSecurityMode(0);
  EXPECT_EQ(Names(**r), (std::vector<std::string>{"../a", "b\\c"}));
}

TEST_F(ZipFixture, ReadsContentsFromFileAndMemory) {
  std::string path = MakeZip({{"../x.txt", 0100644, "hello zip"}});
  auto r = OpenReader(path);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  auto data = (*r)->Files()[0].ReadAll();
  ASSERT_TRUE(data.ok()) << data.error().Message();
  EXPECT_EQ(*data, "hello zip");

  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto m = safearchive::NewReader(zip::BytesReaderAt(bytes), static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(m.ok()) << m.error().Message();
  ASSERT_EQ((*m)->Files().size(), 1u);
  EXPECT_EQ((*m)->Files()[0].Name, "x.txt");
  auto mdata = (*m)->Files()[0].ReadAll();
  ASSERT_TRUE(mdata.ok()) << mdata.error().Message();
  EXPECT_EQ(*mdata, "hello zip");
}

TEST_F(ZipFixture, ArchiveErrorsAreTheReadersSentinels) {
  // Not a zip at all.
  std::string junk = dir_ + "/junk.zip";
  std::ofstream(junk) << "this is not a zip archive, only some text of some length......";
  auto r = OpenReader(junk);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(Is(r.error(), ErrFormat)) << r.error().Message();
  EXPECT_TRUE(Is(r.error(), zip::ErrFormat));
  EXPECT_EQ(r.error().Message(), "zip: not a valid zip file");

  // A missing file is the file system's error, not a format error.
  auto missing = OpenReader(dir_ + "/nope.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error())) << missing.error().Message();

  // A damaged entry: flip a byte of the stored (uncompressed) data.
  std::string path = dir_ + "/stored.zip";
  std::ofstream(dir_ + "/mk.py")
      << "import zipfile\nz = zipfile.ZipFile('" << path << "', 'w', zipfile.ZIP_STORED)\n"
      << "z.writestr('f', 'ABCDEFGHIJKLMNOP')\nz.close()\n";
  ASSERT_EQ(std::system(("python3 '" + dir_ + "/mk.py'").c_str()), 0);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = bytes.find("ABCDEFGH");
  ASSERT_NE(at, std::string::npos);
  f.seekp(static_cast<std::streamoff>(at));
  f.put('Z');
  f.close();
  auto damaged = OpenReader(path);
  ASSERT_TRUE(damaged.ok()) << damaged.error().Message();
  auto content = (*damaged)->Files()[0].ReadAll();
  ASSERT_FALSE(content.ok());
  EXPECT_TRUE(Is(content.error(), ErrChecksum)) << content.error().Message();
}

TEST_F(ZipFixture, CloseTwiceAndReadAfterClose) {
  auto r = OpenReader(MakeZip({{"a"}}));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  zip::File kept = (*r)->Files()[0];
  EXPECT_FALSE((*r)->Close());
  EXPECT_TRUE(Is((*r)->Close(), ErrClosed));
  auto after = kept.ReadAll();
  ASSERT_FALSE(after.ok());
  EXPECT_TRUE(Is(after.error(), ErrClosed));
}

}  // namespace
}  // namespace hov::safearchive
