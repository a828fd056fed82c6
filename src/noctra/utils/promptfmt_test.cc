#include "noctra/utils/promptfmt.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/local/local.h"
#include "fs/uri.h"
#include "gtest/gtest.h"

namespace hov::noctra::utils {
namespace {

TEST(PromptFmtTest, FormatWithXMLTag) {
  const std::vector<std::string> ab = {"a", "b"};
  EXPECT_EQ(FormatWithXMLTag("rules", ab), "<rules>\na\nb\n</rules>");
  EXPECT_EQ(FormatWithXMLTag("", ab), "a\nb");
  EXPECT_EQ(FormatWithXMLTag("rules", std::vector<std::string>{}), "");
}

class MarkdownArtifactTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("mdartifact." + std::to_string(::getpid()) + "." +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "art");
    std::ofstream(root_ / "art" / "img.png") << "png";
    std::ofstream(root_ / "outside.png") << "png";
    fs_ = fs::local::NewFS();
    Result<fs::Path> dir = fs::AbsolutePath((root_ / "art").string(), fs_);
    ASSERT_TRUE(dir.ok()) << dir.error().Message();
    dir_ = *dir;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  Error Validate(const std::string& md) {
    return ValidateMarkdownArtifact(Context::Background(), md, dir_, fs_);
  }

  std::filesystem::path root_;
  fs::FileSystemPtr fs_;
  fs::Path dir_;
};

TEST_F(MarkdownArtifactTest, AcceptsExistingImagesInside) {
  const std::string img = (root_ / "art" / "img.png").string();
  EXPECT_FALSE(Validate("text ![alt](" + img + ") more"));
  // A title after the path is not part of it.
  EXPECT_FALSE(Validate("![alt](" + img + " \"A title\")"));
  EXPECT_FALSE(Validate("no images, just [a link](relative.md)"));
}

TEST_F(MarkdownArtifactTest, ListsEveryBadImage) {
  const std::string missing = (root_ / "art" / "missing.png").string();
  const std::string outside = (root_ / "outside.png").string();
  Error err = Validate("![a](rel/x.png)\n![b](" + missing + ")\n![c](" + outside + ")\n![d]()");
  ASSERT_TRUE(err);
  const std::string want =
      "invalid image path \"rel/x.png\": image path must be absolute (start with /)\n"
      "invalid image path \"" + missing + "\": image file does not exist: " + missing + "\n"
      "invalid image path \"" + outside + "\": image path must be within artifact directory " +
      dir_.DisplayString() + "\n"
      "invalid image path \"\": image path is empty";
  EXPECT_EQ(err.Message(), want);
}

}  // namespace
}  // namespace hov::noctra::utils
