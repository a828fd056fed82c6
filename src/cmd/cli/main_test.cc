// Runs the built hov executable as a child process and checks what a user sees.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fixtures/temp_dir.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Outcome RunHov(std::vector<std::string> args) {
  hov::testutil::TempDir dir("hov_cli_test");
  std::string out_path = dir.Join("out"), err_path = dir.Join("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), HOV_BINARY);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  Outcome r;
  if (posix_spawn(&pid, HOV_BINARY, &fa, nullptr, argv.data(), environ) == 0) {
    int ws;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = ReadFile(out_path);
  r.err = ReadFile(err_path);
  return r;
}

TEST(HovCli, VersionAnywhereOnTheLine) {
  for (auto args : {std::vector<std::string>{"--version"}, {"-p", "hi", "-version"},
                    {"--nonsense", "--version"}}) {
    Outcome r = RunHov(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1.5.0\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(HovCli, HelpListsVisibleEntryFlags) {
  for (auto args : {std::vector<std::string>{"--help"}, {"-p", "-h"}}) {
    Outcome r = RunHov(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("Usage of hov:\n"));
    // Column layout: display forms padded to the longest one, then two spaces.
    EXPECT_THAT(r.err, HasSubstr("\n  --add-dir                       Add a directory to the "
                                 "workspace (repeatable) (default [])\n"));
    EXPECT_THAT(r.err, HasSubstr("\n  -c                              Short alias for --continue\n"));
    EXPECT_THAT(r.err, HasSubstr("(text, json, stream-json) (default text)\n"));
    EXPECT_THAT(r.err, HasSubstr("0 waits until the turn completes (default 0s)\n"));
    EXPECT_THAT(r.err, HasSubstr("--remote-control "));
    EXPECT_THAT(r.err, Not(HasSubstr("--hub")));        // hidden
    EXPECT_THAT(r.err, Not(HasSubstr("undefok")));      // another module's flag
  }
}

TEST(HovCli, HelpfullListsEveryVisibleFlag) {
  Outcome r = RunHov({"--helpfull"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, StartsWith("Usage of " HOV_BINARY ":\n"));
  EXPECT_THAT(r.err, HasSubstr("\n  -undefok=: comma-separated list"));
  EXPECT_THAT(r.err, HasSubstr("\n  -output-format=\"text\": Output format"));
  EXPECT_THAT(r.err, Not(HasSubstr("-hub-port")));
}

TEST(HovCli, UnknownFlagExitsTwoWithTheRegistryError) {
  Outcome r = RunHov({"--no-such-flag"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("flags provided but not defined: -no-such-flag\nUsage of hov:\n"));
  Outcome bad = RunHov({"--print-timeout", "soon"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, StartsWith("invalid value \"soon\" for flag -print-timeout: time: invalid "
                                  "duration \"soon\"\n"));
}

TEST(HovCli, OtherwiseSaysTheAgentDoesNotRunYet) {
  Outcome r = RunHov({"-p", "hello"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hov: this build does not run the agent yet\n");
}

}  // namespace
