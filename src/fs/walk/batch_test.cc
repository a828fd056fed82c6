#include "fs/walk/batch.h"

#include <string>
#include <vector>

#include "testing/fs/temp_dir_test.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::fs {
namespace {

using ::testing::ElementsAre;

// Serves the batched capabilities over the local file system; `answer` can make it decline,
// fail or miscount.
class BatchFS : public testutil::ForwardingFS,
                public MultiStatter,
                public MultiFileReader,
                public RecursiveFileFinder {
 public:
  enum class Mode { kServe, kDecline, kFail, kShort };
  using ForwardingFS::ForwardingFS;
  Mode mode = Mode::kServe;
  mutable std::vector<std::string> asked;

  Result<std::vector<StatResult>> StatMulti(const Context& ctx,
                                            std::span<const std::string> paths) const override {
    HOV_RETURN_IF_ERROR(Refuse(paths));
    std::vector<StatResult> out;
    for (const std::string& p : paths) {
      Result<FileInfo> info = Stat(ctx, p);
      out.push_back(info.ok() ? StatResult{*info, Error()} : StatResult{std::nullopt, info.error()});
    }
    if (mode == Mode::kShort) out.pop_back();
    return out;
  }
  Result<std::vector<ReadFileResult>> ReadFiles(const Context& ctx,
                                                std::span<const std::string> paths) const override {
    HOV_RETURN_IF_ERROR(Refuse(paths));
    std::vector<ReadFileResult> out;
    for (const std::string& p : paths) {
      Result<std::string> data = ReadFile(ctx, p);
      out.push_back({data.ok() ? *data : "", data.error()});
    }
    return out;
  }
  // Answers each root's "found" file below it, with and without a leading "/".
  Result<std::vector<FindFilesResult>> FindFiles(const Context&, std::span<const std::string> roots,
                                                 std::string_view pattern,
                                                 int limit) const override {
    HOV_RETURN_IF_ERROR(Refuse(roots));
    std::vector<FindFilesResult> out;
    for (const std::string& r : roots) {
      if (r.ends_with("bad")) {
        out.push_back({{}, New("root failed")});
      } else {
        out.push_back({{"/" + r + "/" + std::string(pattern), r + "/n" + std::to_string(limit)},
                       Error()});
      }
    }
    return out;
  }

 private:
  Error Refuse(std::span<const std::string> paths) const {
    asked.assign(paths.begin(), paths.end());
    if (mode == Mode::kDecline) return errors::WithStack(ErrNotImplemented);
    if (mode == Mode::kFail) return New("backend down");
    return Error();
  }
};

class BatchTest : public testutil::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Write("a.txt", "A");
    batch_ = std::make_shared<BatchFS>(fs_);
    broot_ = OnFS(batch_);
  }
  std::shared_ptr<BatchFS> batch_;
  Path broot_;
};

TEST_F(BatchTest, ServedInOneCallInInputOrder) {
  const std::vector<Path> paths = {broot_.Join("missing"), broot_.Join("a.txt")};
  Result<Batched<StatResult>> st = StatMulti(ctx_, paths);
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->supported);
  ASSERT_EQ(st->results.size(), 2u);
  EXPECT_TRUE(Is(st->results[0].Err, ErrNotExist));
  EXPECT_EQ(st->results[1].Info->size, 1);

  Result<Batched<ReadFileResult>> rd = ReadFiles(ctx_, paths);
  ASSERT_TRUE(rd.ok() && rd->supported);
  EXPECT_EQ(rd->results[1].Data, "A");

  // Empty lists are served without asking anyone.
  EXPECT_TRUE(StatMulti(ctx_, {})->supported);
  EXPECT_TRUE(ReadFiles(ctx_, {})->results.empty());
}

TEST_F(BatchTest, NotSupportedCases) {
  // The plain local file system has no batched capability.
  EXPECT_FALSE(StatMulti(ctx_, std::vector<Path>{root_.Join("a.txt")})->supported);
  // Two file-system objects of the same kind: no partial work.
  auto other = std::make_shared<BatchFS>(fs_);
  batch_->asked.clear();
  Result<Batched<StatResult>> mixed =
      StatMulti(ctx_, std::vector<Path>{broot_.Join("a.txt"), OnFS(other).Join("a.txt")});
  ASSERT_TRUE(mixed.ok());
  EXPECT_FALSE(mixed->supported);
  EXPECT_TRUE(batch_->asked.empty());
  // A capability that declines.
  batch_->mode = BatchFS::Mode::kDecline;
  Result<Batched<ReadFileResult>> declined = ReadFiles(ctx_, std::vector<Path>{broot_});
  ASSERT_TRUE(declined.ok());
  EXPECT_FALSE(declined->supported);
}

TEST_F(BatchTest, Errors) {
  batch_->mode = BatchFS::Mode::kFail;
  Result<Batched<StatResult>> failed = StatMulti(ctx_, std::vector<Path>{broot_});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message(), "backend down");

  batch_->mode = BatchFS::Mode::kShort;
  Result<Batched<StatResult>> miscounted =
      StatMulti(ctx_, std::vector<Path>{broot_, broot_.Join("a.txt")});
  ASSERT_FALSE(miscounted.ok());
  EXPECT_EQ(miscounted.error().Message(), "StatMulti returned 1 results for 2 paths");
}

TEST_F(BatchTest, FindFilesMakesPathsOnEachRoot) {
  const Path bad = broot_.Join("bad");
  Result<Batched<FindFilesDirResult>> found =
      FindFiles(ctx_, std::vector<Path>{broot_, bad}, "x.go", 7);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->supported);
  ASSERT_EQ(found->results.size(), 2u);
  std::vector<std::string> got;
  for (const Path& p : found->results[0].Paths) got.push_back(p.DisplayString());
  EXPECT_THAT(got, ElementsAre(os_dir_ + "/x.go", os_dir_ + "/n7"));
  EXPECT_EQ(found->results[1].Err.Message(), "root failed");

  Result<PathFindFilesResult> one = FindFilesBelow(ctx_, broot_, "y", 1);
  ASSERT_TRUE(one.ok() && one->supported);
  EXPECT_EQ(one->paths.size(), 2u);
  Result<PathFindFilesResult> failing = FindFilesBelow(ctx_, bad, "y", 1);
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error().Message(), "root failed");
}

}  // namespace
}  // namespace hov::fs
