#include "noctra/utils/promptfmt.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/local/local.h"
#include "fs/uri.h"
#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"
#include "testing/fixtures/temp_dir.h"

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
    root_ = tmp_.path();
    std::filesystem::create_directories(root_ / "art");
    std::ofstream(root_ / "art" / "img.png") << "png";
    std::ofstream(root_ / "outside.png") << "png";
    fs_ = fs::local::NewFS();
    Result<fs::Path> dir = fs::AbsolutePath((root_ / "art").string(), fs_);
    ASSERT_TRUE(dir.ok()) << dir.error().Message();
    dir_ = *dir;
  }

  Error Validate(const std::string& md) {
    return ValidateMarkdownArtifact(Context::Background(), md, dir_, fs_);
  }

  testutil::TempDir tmp_{"mdartifact"};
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

TEST(ArtifactDirPromptLineTest, Cases) {
  fs::local::ResetDirectories();
  const fs::FileSystemPtr local = fs::local::NewFS();
  fs::local::SetPellixDir("/nonexistent-pellix-dir", local);
  Result<fs::Path> app = local->AppDataDir();
  ASSERT_TRUE(app.ok());
  const std::string brain = app->DisplayString() + "/brain/";

  brm::noctra_pb::SorvaneConfig with_override;
  with_override.mutable_planner_config()->mutable_velmar()->set_override_sorvane_id_for_prompt(
      "parent");
  brm::noctra_pb::SorvaneConfig empty_override;
  empty_override.mutable_planner_config()->mutable_tovik()->set_override_sorvane_id_for_prompt("");
  const Context bg = Context::Background();
  const Context hidden = WithValue(bg, kArtifactsSectionInPromptKey, false);
  const Context shown = WithValue(bg, kArtifactsSectionInPromptKey, true);

  const struct {
    std::string name;
    const Context* ctx;
    const brm::noctra_pb::SorvaneConfig* config;
    std::string id;
    fs::FileSystemPtr fs;
    std::string want;  // the id in the line, or "" for no line
  } cases[] = {
      {"no section value", &bg, nullptr, "c1", local, "c1"},
      {"section shown", &shown, nullptr, "c1", local, "c1"},
      {"section left out", &hidden, nullptr, "c1", local, ""},
      {"planner override", &bg, &with_override, "c1", local, "parent"},
      {"override without id", &bg, &with_override, "", local, "parent"},
      {"empty override", &bg, &empty_override, "c1", local, "c1"},
      {"no id", &bg, nullptr, "", local, ""},
      {"no file system", &bg, nullptr, "c1", nullptr, ""},
      {"id that is not a directory name", &bg, nullptr, "..", local, ""},
  };
  for (const auto& c : cases) {
    const std::string want = c.want.empty() ? "" : "Artifact Directory Path: " + brain + c.want;
    EXPECT_EQ(ArtifactDirPromptLine(*c.ctx, c.config, c.id, c.fs), want) << c.name;
  }
  fs::local::ResetDirectories();
}

}  // namespace
}  // namespace hov::noctra::utils
