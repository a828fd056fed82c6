#include "security/safearchive/safearchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/archive/zip_builder.h"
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
  const SecurityMode kNoFold = ModeSanitizeNames | ModeBlockLinkedPaths;
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    SecurityMode mode;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"entries through a link are dropped",
       {{"lnk", kLink, "sub"}, {"lnk/evil"}, {"other"}}, kDefaultMode, {"lnk", "other"}},
      {"a traversal name resolving through the link is dropped",
       {{"lnk", kLink, "sub"}, {"x/../lnk/evil"}}, kDefaultMode, {"lnk"}},
      {"case differs: kept without folding",
       {{"lnk", kLink, "sub"}, {"LNK/x"}}, kNoFold, {"lnk", "LNK/x"}},
      {"case differs: dropped with folding, which the default mode does",
       {{"Plugin", kLink, "~/.ssh"}, {"plugin/authorized_keys"}}, kDefaultMode, {"Plugin"}},
      {"a link through an earlier link is dropped and does not block later paths",
       {{"a", kLink, "sub"}, {"a/b", kLink, "sub"}, {"b/c"}}, kDefaultMode, {"a", "b/c"}},
      {"link check uses the cleaned path even when names are kept",
       {{"./lnk", kLink, "sub"}, {"lnk//evil"}, {"ok"}}, ModeBlockLinkedPaths, {"./lnk", "ok"}},
      {"a link's directory form is the same path",
       {{"d/", kLink, "sub"}, {"d/x"}}, kDefaultMode, {"d/"}},
      {"links whose targets leave the root are dropped",
       {{"innocent", kLink, "/etc"},
        {"up", kLink, "../../.."},
        {"a/b/c", kLink, "../../../x"},
        {"empty", kLink, ""},
        {"a/in", kLink, "../x/../y"},
        {"self", kLink, "self"}},
       kDefaultMode, {"a/in"}},
      {"targets are walked through the archive's other links, later ones too",
       {{"chain", kLink, "p/x/../.."},  // p/x -> .. makes this ../..
        {"p/x", kLink, ".."},
        {"node_modules/.bin/tool", kLink, "../tool/cli.js"},
        {"lib", kLink, "lib64"},
        {"lib64", kLink, "."}},
       kDefaultMode, {"p/x", "node_modules/.bin/tool", "lib", "lib64"}},
      {"mode 0 keeps everything as stored",
       {{"lnk", kLink, "/etc"}, {"lnk/evil"}, {"../up"}}, 0, {"lnk", "lnk/evil", "../up"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto r = OpenReader(MakeZip(tc.entries));
    ASSERT_TRUE(r.ok()) << r.error().Message();
    ASSERT_FALSE((*r)->SetSecurityMode(tc.mode));
    EXPECT_EQ(Names(**r), tc.want);
  }
}

TEST_F(ZipFixture, RepeatedAndEmptyNamesAreRefused) {
  const std::vector<std::vector<Entry>> refused = {
      {{"config.json"}, {"config.json"}, {"config.json"}, {"config.json"}},
      {{"a/config.json"}, {"a//./config.json"}},
      {{"dir/"}, {"dir"}},
      {{"Config.json"}, {"config.json"}},  // one file on a case-insensitive file system
      {{"ok"}, {"../"}},
      {{"/"}},
  };
  for (const auto& entries : refused) {
    auto r = OpenReader(MakeZip(entries));
    ASSERT_FALSE(r.ok()) << entries[1 % entries.size()].name;
    EXPECT_TRUE(Is(r.error(), ErrFormat)) << r.error().Message();
  }
  auto dup = OpenReader(MakeZip({{"x/../a"}, {"a"}}));
  ASSERT_FALSE(dup.ok());
  EXPECT_THAT(dup.error().Message(), testing::HasSubstr("\"a\" repeats the name"));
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

  ASSERT_FALSE(
      (*r)->SetSecurityMode(ModeSkipSpecialFiles | ModeClearSpecialBits | ModeSkipShortNames));
  EXPECT_EQ(Names(**r), (std::vector<std::string>{"suid", "a~b"}));
  const zip::File& suid = (*r)->Files()[0];
  EXPECT_EQ(suid.Mode(), zip::FileMode{0755});
  EXPECT_EQ(suid.external_attrs >> 16, 0100755u);

  // Going back to mode 0 restores the archive's own entries, names and modes.
  ASSERT_FALSE((*r)->SetSecurityMode(0));
  ASSERT_EQ((*r)->Files().size(), 8u);
  EXPECT_EQ((*r)->Files()[4].Mode(), zip::kModeSetuid | 0755);
}

TEST_F(ZipFixture, ModeChangesRefilterFromTheArchiveList) {
  auto r = OpenReader(MakeZip({{"../a"}, {"b\\c"}}));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  ASSERT_FALSE((*r)->SetSecurityMode(0));
  EXPECT_EQ(Names(**r), (std::vector<std::string>{"../a", "b\\c"}));
  ASSERT_FALSE((*r)->SetSecurityMode(kDefaultMode));
  EXPECT_EQ(Names(**r), (std::vector<std::string>{"a", "b/c"}));
  ASSERT_FALSE((*r)->SetSecurityMode(0));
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

Result<std::unique_ptr<Reader>> FromBytes(const std::string& bytes, const Limits& limits = {}) {
  return NewReader(zip::BytesReaderAt(bytes), static_cast<int64_t>(bytes.size()), limits);
}

TEST(LimitsTest, BombsAreRefusedAtOpen) {
  using testutil::ZipEntry;
  // 64 MiB of zeros deflate to some 64 KB: a ratio near 1000.
  const ZipEntry ratio_bomb{.name = "bomb", .zeros = 64 << 20, .deflate = true};
  // Twenty entries, each holding the next one's local file: reading them all inflates the
  // innermost megabyte twenty times.
  std::vector<ZipEntry> overlapping;
  for (int i = 0; i < 19; ++i)
    overlapping.push_back({.name = "n" + std::to_string(i), .quote_next = true});
  overlapping.push_back({.name = "kernel", .zeros = 1 << 20, .deflate = true});
  struct Case {
    const char* name;
    std::string zip;
    Limits limits;
    const char* want;
  };
  const Case cases[] = {
      {"ratio", testutil::BuildZip({ratio_bomb}), {}, "more than 100 times"},
      {"total", testutil::BuildZip({ratio_bomb}), {.max_total_size = 1 << 20, .max_ratio = 10000},
       "expand to more than the 1048576 bytes"},
      {"overlap", testutil::BuildZip(overlapping), {.max_ratio = 10000}, "overlap"},
      {"declared count", testutil::BuildZip({{.name = "x"}}, {.declared_entries = 1'000'000}), {},
       "declares 1000000 entries, more than the 100000"},
      {"count", testutil::BuildZip({{.name = "x"}, {.name = "y"}, {.name = "z"}}),
       {.max_entries = 2}, "declares 3 entries, more than the 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = FromBytes(c.zip, c.limits);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(Is(r.error(), ErrFormat)) << r.error().Message();
    EXPECT_THAT(r.error().Message(), testing::HasSubstr(c.want));
  }
  // Within the limits the same bomb opens and reads back whole.
  auto ok = FromBytes(testutil::BuildZip({{.name = "z", .zeros = 4 << 20, .deflate = true}}),
                      {.max_ratio = 10000});
  ASSERT_TRUE(ok.ok()) << ok.error().Message();
  auto data = (*ok)->Files()[0].ReadAll();
  ASSERT_TRUE(data.ok()) << data.error().Message();
  EXPECT_EQ(data->size(), size_t{4} << 20);
}

TEST(LimitsTest, ContentsAreHeldToTheDeclaredSize) {
  using testutil::ZipEntry;
  struct Case {
    ZipEntry entry;
    const char* want;
  };
  const Case cases[] = {
      // A megabyte of zeros behind a header declaring 10 bytes (the checksum is right).
      {{.name = "long", .zeros = 1 << 20, .deflate = true, .declared_size = 10},
       "\"long\" holds more than the 10 bytes its header declares"},
      {{.name = "short", .data = "hello world", .deflate = true, .declared_size = 100},
       "\"short\" ends after 11 of the 100 bytes"},
  };
  for (const Case& c : cases) {
    auto r = FromBytes(testutil::BuildZip({c.entry}));
    ASSERT_TRUE(r.ok()) << r.error().Message();
    auto in = (*r)->Open(c.entry.name);
    ASSERT_TRUE(in.ok()) << in.error().Message();
    auto data = io::ReadAll(**in);
    ASSERT_FALSE(data.ok()) << c.entry.name;
    EXPECT_TRUE(Is(data.error(), ErrFormat)) << data.error().Message();
    EXPECT_THAT(data.error().Message(), testing::HasSubstr(c.want));
  }
}

}  // namespace
}  // namespace hov::safearchive
