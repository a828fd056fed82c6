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
using ::testing::IsEmpty;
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

// Runs hov with `args`, under `wrapper` (a command that takes hov's command line) when given.
Outcome RunHov(std::vector<std::string> args, std::vector<std::string> wrapper = {}) {
  hov::testutil::TempDir dir("hov_cli_test");
  std::string out_path = dir.Join("out"), err_path = dir.Join("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), HOV_BINARY);
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  Outcome r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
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

// What a run started and opened, as strace saw it.
struct Trace {
  Outcome outcome;
  std::vector<std::string> started;  // clone, fork and vfork calls
  std::vector<std::string> opened;   // files opened other than by the dynamic loader
};

bool LoaderFile(std::string_view path) {
  if (path == "/etc/ld.so.cache") return true;
  size_t so = path.rfind(".so");
  return so != std::string_view::npos &&
         path.find_first_not_of("0123456789.", so + 3) == std::string_view::npos;
}

Trace RunHovTraced(std::vector<std::string> args) {
  hov::testutil::TempDir dir("hov_cli_trace");
  const std::string log = dir.Join("strace");
  Trace t;
  t.outcome = RunHov(std::move(args), {"/usr/bin/strace", "-f", "-qq", "-o", log, "-e",
                                       "trace=clone,clone3,fork,vfork,open,openat"});
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    for (const char* call : {"clone(", "clone3(", "fork(", "vfork("}) {
      if (line.find(call) != std::string::npos) t.started.push_back(line);
    }
    if (line.find("open(") == std::string::npos && line.find("openat(") == std::string::npos) {
      continue;
    }
    size_t begin = line.find('"');
    size_t end = begin == std::string::npos ? begin : line.find('"', begin + 1);
    if (end == std::string::npos || !LoaderFile(line.substr(begin + 1, end - begin - 1))) {
      t.opened.push_back(line);
    }
  }
  return t;
}

// The first answers come before anything is started: no thread, no child and no file beyond
// what the dynamic loader maps, also on the way out.
TEST(HovCli, FirstAnswersStartNoThreadAndOpenNoFile) {
  ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace is missing; scripts/setup.sh installs it";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : {Case{{"--version"}, 0}, Case{{"--help"}, 0},
                        Case{{"--no-such-flag"}, 2}}) {
    SCOPED_TRACE(c.args[0]);
    Trace t = RunHovTraced(c.args);
    if (t.outcome.err.find("Operation not permitted") != std::string::npos) {
      GTEST_SKIP() << "this machine does not allow tracing: " << t.outcome.err;
    }
    EXPECT_EQ(t.outcome.status, c.status) << t.outcome.err;
    EXPECT_THAT(t.started, IsEmpty());
    EXPECT_THAT(t.opened, IsEmpty());
  }
}

}  // namespace
