#include "security/safearchive/extract.h"

#include <sys/stat.h>
#include <unistd.h>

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

using testutil::ZipEntry;
constexpr uint32_t kLink = 0120777;

class ExtractTest : public ::testing::Test {
 protected:
  Error ExtractZip(const std::vector<ZipEntry>& entries) {
    const std::string bytes = testutil::BuildZip(entries);
    auto r = safearchive::NewReader(zip::BytesReaderAt(bytes), static_cast<int64_t>(bytes.size()));
    if (!r.ok()) return r.error();
    return Extract(Context::Background(), **r, dest_);
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::string LinkTarget(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? "<no link>" : std::string(buf, static_cast<size_t>(n));
  }

  testutil::TempDir tmp_{"extract_test"};
  std::string dest_ = tmp_.Mkdir("dest");
  std::string outside_ = tmp_.Mkdir("outside");
};

TEST_F(ExtractTest, WritesFilesDirectoriesAndLinksInside) {
  ASSERT_FALSE(ExtractZip({
      {.name = "bin/", .unix_mode = 040755},
      {.name = "bin/tool", .data = "#!/bin/sh\n", .unix_mode = 0104755},
      {.name = "lib/deep/data.txt", .data = "payload", .deflate = true},
      {.name = "bin/lib", .data = "../lib", .unix_mode = kLink},
      {.name = "fifo", .unix_mode = 010644},
  }));
  struct stat st;
  ASSERT_EQ(::stat((dest_ + "/bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // the set-user-id bit is not kept
  EXPECT_EQ(Slurp(dest_ + "/lib/deep/data.txt"), "payload");
  EXPECT_EQ(LinkTarget(dest_ + "/bin/lib"), "../lib");
  EXPECT_NE(::lstat((dest_ + "/fifo").c_str(), &st), 0);
  // Extracting the same archive again updates in place.
  ASSERT_FALSE(ExtractZip({{.name = "lib/deep/data.txt", .data = "new"}}));
  EXPECT_EQ(Slurp(dest_ + "/lib/deep/data.txt"), "new");
}

TEST_F(ExtractTest, LinksAlreadyOnDiskAreNeverWrittenThrough) {
  // What an earlier archive (or anything else) left in the destination.
  ASSERT_EQ(::symlink(outside_.c_str(), (dest_ + "/planted").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dest_ + "/inner").c_str()), 0);
  ASSERT_EQ(::symlink((outside_ + "/victim").c_str(), (dest_ + "/file").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    const char* want;
  };
  const Case cases[] = {
      {"a file through a planted link",
       {{.name = "ok.txt"}, {.name = "planted/authorized_keys", .data = "ssh-rsa"}},
       "runs through the symbolic link \"planted\""},
      {"a link inside is still a link",
       {{.name = "inner/x"}}, "runs through the symbolic link \"inner\""},
      {"a new link whose target runs through a planted one",
       {{.name = "up", .data = "planted/..", .unix_mode = kLink}}, "leaves"},
      {"a link chained to a planted one",
       {{.name = "via", .data = "planted", .unix_mode = kLink}}, "leaves"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = ExtractZip(c.entries);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Message(), testing::HasSubstr(c.want));
  }
  // Nothing was written, inside or out.
  struct stat st;
  EXPECT_NE(::lstat((dest_ + "/ok.txt").c_str(), &st), 0);
  EXPECT_NE(::lstat((outside_ + "/authorized_keys").c_str(), &st), 0);

  // A file where a link stands replaces the link instead of writing through it.
  ASSERT_FALSE(ExtractZip({{.name = "file", .data = "mine"}}));
  EXPECT_EQ(Slurp(dest_ + "/file"), "mine");
  ASSERT_EQ(::lstat((dest_ + "/file").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(::lstat((outside_ + "/victim").c_str(), &st), 0);
}

TEST_F(ExtractTest, TwoArchivesCleanAloneCannotCombine) {
  // The first plants a link that stays inside; the second writes below that name.
  ASSERT_FALSE(ExtractZip({{.name = "sub/"}, {.name = "a", .data = "sub", .unix_mode = kLink}}));
  Error err = ExtractZip({{.name = "a/../../escape", .data = "x"}});  // cleans to "escape"
  EXPECT_FALSE(err);
  err = ExtractZip({{.name = "a/x", .data = "x"}});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), testing::HasSubstr("symbolic link \"a\""));
}

TEST_F(ExtractTest, CancelledContextStops) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  const std::string bytes = testutil::BuildZip({{.name = "f", .data = "x"}});
  auto r = safearchive::NewReader(zip::BytesReaderAt(bytes), static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(Is(Extract(ctx, **r, dest_), Canceled));
  struct stat st;
  EXPECT_NE(::lstat((dest_ + "/f").c_str(), &st), 0);
}

}  // namespace
}  // namespace hov::safearchive
