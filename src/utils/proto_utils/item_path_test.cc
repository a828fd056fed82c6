#include "utils/proto_utils/item_path.h"

#include <memory>
#include <string>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "base/logsink/logsink.h"
#include "fs/local/local.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/log_capture.h"
#include "map_strings_test.pb.h"
#include "utils/errorreport/errorreport.h"

namespace hov::proto_utils {
namespace {

using ::testing::HasSubstr;
using testing::Located;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Located Item(std::string uri, std::string path) {
  Located item;
  item.set_absolute_uri(std::move(uri));
  item.set_absolute_path_migrate_me_to_uri(std::move(path));
  return item;
}
#pragma GCC diagnostic pop

// Captures the error-severity log lines of one scope.
class ItemPathTest : public ::testing::Test {
 protected:
  std::vector<std::string> Errors() const { return logs_.Lines(logsink::Severity::kError); }
  testutil::LogCapture logs_;
  fs::FileSystemPtr fs_ = fs::local::NewFS();
};

TEST_F(ItemPathTest, ResolvesTheUriFirstThenTheOlderPath) {
  struct Case {
    std::string uri, path, want;
  };
  for (const Case& c : std::vector<Case>{
           {"file:///home/u/a%20b.txt", "/ignored", "/home/u/a b.txt"},
           {"file:///home/u/x%2By", "", "/home/u/x+y"},  // input normalisation applies
           {"", "/home/u/../v/./c.txt", "/home/v/c.txt"},
           {"", "file:///srv/d", "/srv/d"},  // the older field may hold an own URI
       }) {
    Result<fs::Path> p = GetAbsolutePath(Item(c.uri, c.path), fs_);
    ASSERT_TRUE(p.ok()) << c.uri << c.path << ": " << p.error().Message();
    EXPECT_EQ(*p->LocalPath(), c.want) << c.uri << c.path;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ItemPathTest, ConversionErrorsComeBackUnchanged) {
  Result<fs::Path> rel = GetAbsolutePath(Item("", "src/a.cc"), fs_);
  ASSERT_FALSE(rel.ok());
  EXPECT_TRUE(Is(rel.error(), fs::ErrPathNotAbsolute));
  EXPECT_EQ(rel.error().Message(), "src/a.cc must be an absolute path: path is not absolute");

  // A URI that does not convert wins over a usable older path: no silent fallback.
  Result<fs::Path> bad = GetAbsolutePath(Item("file://%zz", "/fine"), fs_);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(),
            fs::PathFromURIStringAndFS("file://%zz", fs_).error().Message());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ItemPathTest, MissingLocationIsLoggedAndGivesTheSharedError) {
  const Located* none = nullptr;
  std::shared_ptr<const Located> none_shared;
  Result<fs::Path> a = GetAbsolutePath(none, fs_);
  Result<fs::Path> b = GetAbsolutePath(none_shared, fs_);
  Result<fs::Path> c = GetAbsolutePath(Located(), fs_);
  for (const auto* r : {&a, &b, &c}) {
    ASSERT_FALSE(r->ok());
    EXPECT_TRUE(ErrNoAbsolutePath == r->error());
  }
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_THAT(errors[0], HasSubstr("] nil proto object passed to GetAbsolutePath: "
                                          "no absolute path\n"));
  EXPECT_THAT(errors[1], HasSubstr("] nil proto object passed to GetAbsolutePath: "));
  EXPECT_THAT(errors[2], HasSubstr("] no absolute path\n"));
  EXPECT_THAT(errors[2], HasSubstr("item_path.cc:"));  // %+v carries the stack
}

// Collects what reaches the process-wide error reporter.
class Reports {
 public:
  Reports() {
    installed_ = errorreport::ReplaceGlobalErrorReporter(
        [this](const Context&, const errorreport::ErrorDetails& d) {
          absl::MutexLock l(&mu_);
          msgs_.push_back(d.Msg);
          return Error();
        });
  }
  std::string Next() {
    absl::MutexLock l(&mu_);
    mu_.Await(absl::Condition(+[](std::vector<std::string>* v) { return !v->empty(); }, &msgs_));
    return msgs_.front();
  }

 private:
  absl::Mutex mu_;
  std::vector<std::string> msgs_;
  HookRestorer installed_;  // last: the reporter goes before what it writes to
};

TEST_F(ItemPathTest, DisplayForms) {
  struct Case {
    std::string uri, path, want;
  };
  for (const Case& c : std::vector<Case>{
           {"file:///home/u/a%20b.txt", "/ignored", "/home/u/a b.txt"},
           {"file:///C:/w/x.txt", "", "C:\\w\\x.txt"},
           {"file://server/share/f", "", "\\\\server\\share\\f"},
           {"", "relative/as/is", "relative/as/is"},
           {"", "", ""},
       }) {
    EXPECT_EQ(GetAbsolutePathForDisplay(Item(c.uri, c.path)), c.want) << c.uri << c.path;
  }
  const Located* none = nullptr;
  EXPECT_EQ(GetAbsolutePathForDisplay(none), "<error: nil object>");
  EXPECT_EQ(GetAbsolutePathForDisplay(std::shared_ptr<Located>()), "<error: nil object>");
}

TEST_F(ItemPathTest, UndisplayableUriIsShownAsItIsAndReported) {
  Reports reports;
  EXPECT_EQ(GetAbsolutePathForDisplay(Item("file:relative", "/x")), "file:relative");
  EXPECT_EQ(reports.Next(), "failed to get path from uri file:relative: path is empty");
}

}  // namespace
}  // namespace hov::proto_utils
