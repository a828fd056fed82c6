#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/fixtures/temp_dir.h"

#include "noctra/utils/engineerrors/errors.h"
#include "noctra/utils/helpers/copyfile.h"
#include "noctra/utils/helpers/values.h"

namespace hov::noctra::utils {
namespace {

namespace stdfs = std::filesystem;

class CopyFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  testutil::TempDir tmp_{"hov_copyfile"};
  std::string dir_ = tmp_.path();
};

TEST_F(CopyFileTest, CopiesIntoANewPrivateFile) {
  std::string data(200 * 1024, '\0');  // more than one buffer, with bytes of every value
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Write(Path("src"), data);
  ASSERT_FALSE(CopyFile(Path("src"), Path("dst")));
  EXPECT_EQ(Read(Path("dst")), data);
  struct stat st;
  ASSERT_EQ(stat(Path("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CopyFileTest, NeverOverwritesAndCleansUpFailures) {
  Write(Path("src"), "new");
  Write(Path("dst"), "old");
  Error err = CopyFile(Path("src"), Path("dst"));
  EXPECT_EQ(err.Message(), "create destination: open " + Path("dst") + ": file exists");
  EXPECT_TRUE(IsExist(Unwrap(err)));
  EXPECT_EQ(Read(Path("dst")), "old");

  err = CopyFile(Path("missing"), Path("dst2"));
  EXPECT_EQ(err.Message(), "open source: open " + Path("missing") + ": no such file or directory");
  EXPECT_FALSE(stdfs::exists(Path("dst2")));

  // A directory opens but cannot be read: the copy fails after the destination was made.
  stdfs::create_directory(Path("dir"));
  err = CopyFile(Path("dir"), Path("dst3"));
  EXPECT_EQ(err.Message(), "copy data: read " + Path("dir") + ": is a directory");
  EXPECT_FALSE(stdfs::exists(Path("dst3")));
}

TEST(EngineValues, SharedErrorsKeepTheirIdentityThroughWrapping) {
  Error wrapped = Errorf("run: %w", ErrCommandTimedOut);
  EXPECT_TRUE(Is(wrapped, ErrCommandTimedOut));
  EXPECT_FALSE(Is(wrapped, ErrCanceledByUser));
  EXPECT_EQ(ErrInteractionTimedOut(), ErrInteractionTimedOut());
  const auto* uf = As<UserFacingHandlerError>(ErrInteractionTimedOut());
  ASSERT_NE(uf, nullptr);
  EXPECT_TRUE(uf->is_benign_);
  EXPECT_EQ(uf->user_error_message_, "User interaction timed out.");

  EXPECT_EQ(ToolChoiceOptionName(1), "required");
  EXPECT_EQ(ToolChoiceOptionName(3), "");
  SetStainedHESK2CredsDisabled(false);
  EXPECT_EQ(StainedHESK2CredsPath(), "");
}

}  // namespace
}  // namespace hov::noctra::utils
