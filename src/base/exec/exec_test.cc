#include "base/exec/exec.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fixtures/temp_dir.h"

#include <string>

#include "base/context/context.h"
#include "base/task/task.h"

namespace hov::exec {
namespace {

using ::testing::HasSubstr;

Cmd Sh(std::string script) { return Command("/bin/sh", {"-c", std::move(script)}); }

TEST(ExecTest, ExitStatusesAndSignals) {
  struct Case {
    const char* script;
    const char* want;  // "" = success
    int code;
    int sig;
  } cases[] = {
      {"exit 0", "", 0, 0},
      {"exit 2", "exit status 2", 2, 0},
      {"exit 255", "exit status 255", 255, 0},
      {"kill -TERM $$", "signal: terminated", -1, SIGTERM},
      {"kill -KILL $$", "signal: killed", -1, SIGKILL},
  };
  for (const Case& c : cases) {
    Cmd cmd = Sh(c.script);
    Error err = cmd.Run();
    ASSERT_TRUE(cmd.State().has_value()) << c.script;
    EXPECT_EQ(cmd.State()->ExitCode(), c.code) << c.script;
    if (*c.want == '\0') {
      EXPECT_FALSE(err) << c.script << ": " << err.Message();
      continue;
    }
    EXPECT_EQ(err.Message(), c.want) << c.script;
    const ExitError* ee = As<ExitError>(err);
    ASSERT_NE(ee, nullptr) << c.script;
    EXPECT_EQ(ee->ExitCode(), c.code);
    EXPECT_EQ(ee->Signal(), c.sig);
  }
}

TEST(ExecTest, StdinToStdoutAndStderrThroughWriters) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += "line " + std::to_string(i) + "\n";  // > pipe buffer
  io::StringReader in(input);
  io::StringWriter out, err;
  Cmd cmd = Sh("cat; echo done >&2");
  cmd.Stdin = in;
  cmd.Stdout = out;
  cmd.Stderr = err;
  ASSERT_FALSE(cmd.Run());
  EXPECT_EQ(out.str(), input);
  EXPECT_EQ(err.str(), "done\n");

  // One writer for both streams keeps the child's own order.
  Result<std::string> combined = Sh("echo a; echo b >&2; echo c").CombinedOutput();
  ASSERT_TRUE(combined.ok());
  EXPECT_EQ(*combined, "a\nb\nc\n");

  // A child that stops reading early is not an error (and does not kill us with SIGPIPE).
  io::StringReader big(std::string(1 << 20, 'x'));
  Cmd head = Sh("head -c 10 >/dev/null");
  head.Stdin = big;
  EXPECT_FALSE(head.Run());
}

TEST(ExecTest, OutputKeepsStderrInExitError) {
  Result<std::string> out = Sh("echo out; echo oops >&2; exit 3").Output();
  ASSERT_FALSE(out.ok());
  const ExitError* ee = As<ExitError>(out.error());
  ASSERT_NE(ee, nullptr);
  EXPECT_EQ(ee->ExitCode(), 3);
  EXPECT_EQ(ee->Stderr(), "oops\n");

  Cmd twice = Sh("true");
  io::StringWriter w;
  twice.Stdout = w;
  EXPECT_EQ(twice.Output().error().Message(), "exec: Stdout already set");
}

TEST(ExecTest, EnvironmentAndWorkingDirectory) {
  testutil::TempDir tmp("hov-exec");
  const std::string dir = tmp.path();

  // Inherited environment: PWD follows Dir, and the last duplicate wins in its own place.
  setenv("HOV_EXEC_TEST", "inherited", 1);
  Cmd cmd = Sh("echo \"$PWD|$HOV_EXEC_TEST\"; pwd -P");
  cmd.Dir = dir;
  std::vector<std::string> env = cmd.Environ();
  EXPECT_EQ(std::count(env.begin(), env.end(), "PWD=" + dir), 1);
  EXPECT_FALSE(cmd.Env.has_value());  // Environ leaves the command alone
  Result<std::string> out = cmd.Output();
  ASSERT_TRUE(out.ok()) << out.error().Message();
  char real[4096];
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  EXPECT_EQ(*out, dir + "|inherited\n" + real + "\n");

  // An explicit list is used exactly (no PWD added), duplicates resolved to the last value.
  Cmd e = Command("/usr/bin/env");
  e.Env = std::vector<std::string>{"A=1", "B=2", "A=3"};
  e.Dir = dir;
  EXPECT_EQ(e.Output().value(), "B=2\nA=3\n");

}

TEST(ExecTest, ContextCancelKillsChild) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  Cmd cmd = CommandContext(ctx, "sleep", {"30"});
  ASSERT_FALSE(cmd.Start());
  task::Go([c = cancel] { c(); });
  Error err = cmd.Wait();
  EXPECT_EQ(err.Message(), "signal: killed");
  ASSERT_NE(As<ExitError>(err), nullptr);
  EXPECT_EQ(As<ExitError>(err)->Signal(), SIGKILL);

  // A context that is already done prevents the start.
  Cmd late = CommandContext(ctx, "true");
  EXPECT_TRUE(Is(late.Run(), Canceled));
  EXPECT_EQ(late.Pid(), 0);
}

TEST(ExecTest, ChildStartsClean) {
  // Signals this process blocks or ignores, and descriptors it leaks without close-on-exec,
  // must not reach the child.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  struct sigaction ign = {}, old_pipe = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old_pipe);
  int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 3);

  Result<std::string> status = Command("/bin/cat", {"/proc/self/status"}).Output();
  Result<std::string> fds = Command("/bin/ls", {"/proc/self/fd"}).Output();

  close(leaked);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  ASSERT_TRUE(status.ok());
  EXPECT_THAT(*status, HasSubstr("SigBlk:\t0000000000000000\n"));
  // Signals 1..31 must be back at their defaults; 32 and 33 belong to the C library, which
  // never lets them be changed.
  size_t ign_at = status->find("SigIgn:\t");
  ASSERT_NE(ign_at, std::string::npos);
  uint64_t ignored = std::stoull(status->substr(ign_at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << std::hex << ignored;
  ASSERT_TRUE(fds.ok());
  // ls sees 0, 1, 2 and the directory it is reading.
  EXPECT_EQ(*fds, "0\n1\n2\n3\n");
}

TEST(ExecTest, StartErrorsAndLookPath) {
  Result<std::string> sh = LookPath("sh");
  ASSERT_TRUE(sh.ok());
  EXPECT_EQ(sh->front(), '/');

  Error missing = LookPath("hov-no-such-program").error();
  EXPECT_EQ(missing.Message(),
            "exec: \"hov-no-such-program\": executable file not found in $PATH");
  EXPECT_TRUE(Is(missing, ErrNotFound));
  EXPECT_TRUE(Is(Command("hov-no-such-program").Run(), ErrNotFound));

  // A relative $PATH entry is not searched implicitly.
  const char* old_path = getenv("PATH");
  std::string saved = old_path ? old_path : "";
  setenv("PATH", "relative-dir-that-has-sh:/bin", 1);
  mkdir("relative-dir-that-has-sh", 0755);
  symlink("/bin/sh", "relative-dir-that-has-sh/sh");
  EXPECT_TRUE(Is(LookPath("sh").error(), ErrDot));
  unlink("relative-dir-that-has-sh/sh");
  rmdir("relative-dir-that-has-sh");
  setenv("PATH", saved.c_str(), 1);

  EXPECT_EQ(Command("/nonexistent/prog").Run().Message(),
            "fork/exec /nonexistent/prog: no such file or directory");
  Cmd in_missing_dir = Sh("true");
  in_missing_dir.Dir = "/nonexistent-dir";
  EXPECT_EQ(in_missing_dir.Run().Message(), "chdir /nonexistent-dir: no such file or directory");

  Cmd twice = Sh("true");
  EXPECT_FALSE(twice.Run());
  EXPECT_EQ(twice.Wait().Message(), "exec: Wait was already called");
  EXPECT_EQ(twice.Start().Message(), "exec: already started");
  EXPECT_EQ(Sh("echo hi").String(), "/bin/sh -c echo hi");
}

TEST(ExecTest, PipesToRunningChild) {
  Cmd cmd = Sh("read x; echo \"got $x\"; echo warn >&2");
  auto in = cmd.StdinPipe();
  auto out = cmd.StdoutPipe();
  ASSERT_TRUE(in.ok() && out.ok());
  ASSERT_FALSE(cmd.Start());
  ASSERT_TRUE((*in)->Write("hello\n").ok());
  ASSERT_FALSE((*in)->Close());
  Result<std::string> text = io::ReadAll(**out);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "got hello\n");
  EXPECT_FALSE(cmd.Wait());
}

TEST(ExecTest, WaitDelayStopsWaitingForHeldPipes) {
  // A background grandchild keeps the output pipe open after the child exits; without a
  // WaitDelay, Wait would block until it ends.
  io::StringWriter out;
  Cmd cmd = Sh("sleep 30 & echo $!");
  cmd.Stdout = out;
  cmd.wait_delay_ = absl::Milliseconds(200);
  Error err = cmd.Run();
  EXPECT_TRUE(Is(err, ErrWaitDelay)) << err.Message();
  ASSERT_FALSE(out.str().empty());
  kill(std::stoi(out.str()), SIGKILL);
}

}  // namespace
}  // namespace hov::exec
