// Fuzzes link resolution over small trees of links that each input builds in a temporary
// directory: resolution ends within the link limit (no hang, no deep recursion) and, wherever
// the kernel itself can reach the path, names the file the kernel reaches.
//
// An input is lines: "name/" makes a directory, "name>target" a link ("@" in a target stands for
// the tree's root), and the last line is the path to resolve, relative to the root.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fs/errors.h"
#include "fs/symlink.h"
#include "fs/uri.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/fuzz/fuzz.h"

namespace hov::fs {
namespace {

constexpr size_t kMaxEntries = 64;

bool IsPlainName(std::string_view name) {
  return !name.empty() && name.size() <= 16 && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string ReplaceRoot(std::string_view text, const std::string& root) {
  std::string out;
  for (char c : text) {
    if (c == '@') out += root;
    else out.push_back(c);
  }
  return out;
}

// Builds the tree of `input` in `root` and returns the path to resolve.
std::string BuildTree(std::string_view input, const std::string& root) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= input.size();) {
    size_t nl = input.find('\n', start);
    if (nl == std::string_view::npos) nl = input.size();
    lines.push_back(input.substr(start, nl - start));
    start = nl + 1;
  }
  const std::string_view path = lines.back();
  lines.pop_back();
  if (lines.size() > kMaxEntries) lines.resize(kMaxEntries);
  for (std::string_view line : lines) {
    if (line.ends_with('/')) {
      line.remove_suffix(1);
      if (IsPlainName(line)) ::mkdir((root + "/" + std::string(line)).c_str(), 0755);
      continue;
    }
    const size_t arrow = line.find('>');
    if (arrow == std::string_view::npos || !IsPlainName(line.substr(0, arrow))) continue;
    const std::string target = ReplaceRoot(line.substr(arrow + 1), root);
    if (target.empty() || target.find('\0') != std::string::npos) continue;
    ::symlink(target.c_str(), (root + "/" + std::string(line.substr(0, arrow))).c_str());
  }
  return ReplaceRoot(path, root);
}

class LinkTreeFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = ::getcwd(nullptr, 0);
    cwd_ = cwd;
    std::free(cwd);
  }
  void TearDown() override { ASSERT_EQ(::chdir(cwd_.c_str()), 0); }

  void CheckInput(std::string_view input) {
    const std::string root = base_ + "/t" + std::to_string(next_++);
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    const std::string path = BuildTree(input, root);
    if (path.find('\0') == std::string::npos && path.size() < PATH_MAX) {
      ASSERT_EQ(::chdir(root.c_str()), 0);
      CheckPath(path, root);
      ASSERT_EQ(::chdir(base_.c_str()), 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // A relative path takes the hand-made walk (an absolute one may be answered by realpath).
  static void CheckPath(const std::string& path, const std::string& root) {
    const Result<std::string> ours = ResolveSymlinkInternal(path);
    char* real = ::realpath(path.c_str(), nullptr);
    const int real_errno = real == nullptr ? errno : 0;
    if (real != nullptr) {
      const std::string kernel = real;
      std::free(real);
      ASSERT_TRUE(ours.ok()) << path << ": " << ours.error().Message();
      const std::string got = ours->starts_with('/') ? *ours : CleanPath(root + "/" + *ours);
      EXPECT_EQ(got, kernel) << "path " << testing::PrintToString(path);
    } else if (real_errno == ELOOP && path.find("..") == std::string::npos) {
      // Without "..", a missing component cannot be passed over: the walk meets what the
      // kernel met and gives up at the same link.
      const auto* e = ours.ok() ? nullptr : As<ErrnoError>(ours.error());
      EXPECT_TRUE(e != nullptr && e->errnum() == ELOOP)
          << "path " << testing::PrintToString(path) << " gave "
          << (ours.ok() ? *ours : ours.error().Message());
    }
  }

  testutil::TempDir dir_{"linkfuzz"};
  const std::string base_ = dir_.path();  // canonical: no link on the way
  std::string cwd_;
  int next_ = 0;
};

std::string Chain(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "c" + std::to_string(i) + ">c" + std::to_string(i - 1) + "\n";
  return out + "c" + std::to_string(n) + "/x";
}

std::string Tripling(int n) {
  std::string out = "l0/\n";
  for (int i = 1; i <= n; ++i) {
    const std::string prev = "l" + std::to_string(i - 1);
    out += "l" + std::to_string(i) + ">" + prev + "/../" + prev + "/../" + prev + "\n";
  }
  return out + "l" + std::to_string(n) + "/new";
}

TEST_F(LinkTreeFuzz, ResolutionEndsAndAgreesWithTheKernel) {
  testutil::fuzz::Options options;
  options.max_len = 2048;
  options.dictionary = {"/", "..", "../", "@", "@/", ">", "\n", "a", "b", "d/", "a>b", "b>a",
                        "x>@/x", "l>."};
  testutil::fuzz::Run(
      {
          Tripling(14), Tripling(3), Chain(45), Chain(40) + "\nc0/", "a>b\nb>a\na/x",
          "d/\nin>d\nup>in/../..\nup/x", "d/\ne>@/d\nf>e/../d\nf", "s>s\ns/../x",
          "d/\nd2>d/\nrel>d2/../d2/.\nrel/./f",
      },
      [this](std::string_view input) { CheckInput(input); }, options);
}

}  // namespace
}  // namespace hov::fs
