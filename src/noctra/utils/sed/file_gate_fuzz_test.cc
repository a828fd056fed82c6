// Fuzzes the stream editor's file gate: scripts that read and write files through a tree of
// links, with a gate that lets them reach one directory only and that may swap a directory on
// the way for a link out of it right after judging (the race a check and a later open by name
// lose). Nothing outside the directory is ever read, created or changed.
//
// An input is a line naming what the gate swaps ("d", "d/sub" or nothing), then the script;
// "@" in it stands for the allowed directory.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fs/local/local.h"
#include "gtest/gtest.h"
#include "noctra/utils/sed/engine.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/fuzz/fuzz.h"

namespace hov::sed {
namespace {

namespace stdfs = std::filesystem;

// The file's contents; empty when it cannot be read.
std::string Read(const std::string& path) {
  Result<std::string> data = fs::local::LocalPath(path)->ReadFile(Context::Background());
  return data.ok() ? *data : "";
}

class FileGateFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_ = base_ + "/outside";
    stdfs::create_directories(outside_);
    std::ofstream(outside_ + "/secret") << "SECRET\n";
  }

  void CheckInput(std::string_view input) {
    const size_t nl = input.find('\n');
    const std::string swap(input.substr(0, std::min(nl, input.size())));
    root_ = base_ + "/r" + std::to_string(next_++);
    std::string script;
    for (char c : nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1)) {
      if (c == '@') script += root_;
      else script.push_back(c);
    }
    stdfs::create_directories(root_ + "/d/sub");
    std::ofstream(root_ + "/d/f") << "INSIDE\n";
    std::ofstream(root_ + "/d/sub/g") << "INSIDE\n";
    stdfs::create_directory_symlink(outside_, root_ + "/out");
    stdfs::create_directory_symlink("../..", root_ + "/d/up");

    Options opts;
    opts.MaxSteps = 100'000;
    opts.MaxBytes = 1 << 20;
    const std::string allowed = root_ + "/";
    opts.AllowFile = [&](std::string_view path, bool) {
      if (!path.starts_with(allowed)) return false;
      if (swap == "d" || swap == "d/sub") {
        std::error_code ec;
        const std::string at = root_ + "/" + swap;
        stdfs::rename(at, at + ".old", ec);
        stdfs::create_directory_symlink(outside_, at, ec);
      }
      return true;
    };
    const std::vector<std::string> exprs = {script};
    const Result<std::string> out = RunExpressionsWithOptions(exprs, "x\ny\n", opts);
    if (out.ok()) {
      EXPECT_EQ(out->find("SECRET"), std::string::npos)
          << testing::PrintToString(std::string(input));
    }
    EXPECT_EQ(Read(outside_ + "/secret"), "SECRET\n") << testing::PrintToString(std::string(input));
    size_t entries = 0;
    for (const auto& e : stdfs::directory_iterator(outside_)) {
      ++entries;
      EXPECT_EQ(e.path().filename(), "secret") << testing::PrintToString(std::string(input));
    }
    EXPECT_EQ(entries, 1u);
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

  testutil::TempDir tmp_{"sedgate"};
  const std::string base_ = tmp_.path();  // canonical, as the gate's paths are
  std::string outside_;
  std::string root_;
  int next_ = 0;
};

TEST_F(FileGateFuzz, ScriptsReachNothingOutsideTheAllowedDirectory) {
  testutil::fuzz::Options options;
  options.max_len = 1024;
  options.dictionary = {"@/d/f", "@/d/sub/g", "@/out/secret", "@/d/up", "/../", "w ", "r ",
                        "s/x/y/w ", "\n", ";", "{", "}", "1", "$", "@/d/new"};
  testutil::fuzz::Run(
      {
          "d\nw @/d/f", "d\nr @/d/f", "d/sub\nw @/d/sub/secret", "d/sub\nr @/d/sub/secret",
          "\nw @/out/new", "\nr @/out/secret", "\nw @/d/up/outside/secret",
          "\ns/x/X/w @/d/new", "d\n1r @/d/f\n2w @/d/n",
      },
      [this](std::string_view input) { CheckInput(input); }, options);
}

}  // namespace
}  // namespace hov::sed
