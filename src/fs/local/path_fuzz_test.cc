// Fuzzes the making of local paths from outside text: every text gives a path or an error
// (never an abort), and every path made comes back unchanged from its URI, since paths are
// stored and compared as URIs (a workspace root that does not parse back aborts its users).
#include <string>
#include <string_view>

#include "fs/local/local.h"
#include "fs/uri.h"
#include "gtest/gtest.h"
#include "testing/fuzz/fuzz.h"

namespace hov::fs::local {
namespace {

void CheckText(std::string_view text) {
  const FileSystemPtr fs = NewFS();
  (void)NewRelativePath(text);
  (void)DisplayURI(text);
  const Result<Path> path = AbsolutePath(text, fs);
  if (!path.ok() || path->IsZero()) return;
  const std::string uri = path->UriString();
  const Result<Path> back = PathFromURIStringAndFS(uri, fs);
  ASSERT_TRUE(back.ok()) << "text " << testing::PrintToString(std::string(text)) << " gave uri "
                         << uri << " that does not parse back: " << back.error().Message();
  EXPECT_EQ(back->UriString(), uri) << testing::PrintToString(std::string(text));
  EXPECT_EQ(back->RawPath(), path->RawPath()) << testing::PrintToString(std::string(text));
  EXPECT_EQ(AsFS<FS>(back->GetFS())->volume(), AsFS<FS>(path->GetFS())->volume())
      << testing::PrintToString(std::string(text));
  (void)path->DisplayString();
  (void)PathFromURIAndFS(Uri(uri), fs);
}

TEST(AbsolutePathFuzz, EveryTextGivesAPathOrAnErrorAndPathsComeBackFromTheirUri) {
  testutil::fuzz::Options options;
  options.max_len = 512;
  options.dictionary = {"//", "\\\\", "\\", "/", "%5C", "%2F", "%00", "file://", "file:///",
                        "C:", "..", ".", "%", "@", ":", "?", "#", "wsl%24"};
  testutil::fuzz::Run(
      {
          "//a/b\\", "\\\\a\\b/", "file://a/b%5C",                 // volumes ending in a separator
          "//host/share/x", "file://host/share/x",                  // UNC volumes that round trip
          std::string("//a\x01" "b/share/x"), "file://a%01b/share",  // hosts with a control byte
          "//a b/s/x", "//a!b/s", "//a@b/s", "//a:1/s",
          "C:\\Users\\x", "file:///C:/x", "/C:/x", "/a b.txt", "/etc/../x", "file://wsl%24/x",
      },
      CheckText, options);
}

}  // namespace
}  // namespace hov::fs::local
