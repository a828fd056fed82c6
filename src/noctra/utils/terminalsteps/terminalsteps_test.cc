#include "noctra/utils/terminalsteps/terminalsteps.h"

#include <gtest/gtest.h>

namespace hov::noctra::utils {
namespace {

namespace tc = brm::trevoxa_common_pb;
namespace np = brm::noctra_pb;

const absl::Time kT0 = absl::FromUnixSeconds(1700000000);

struct FakeCommand : TerminalShellCommand {
  std::string id, line = "make", cwd = "/w", output;
  tc::TerminalShellCommandStatus status = tc::TERMINAL_SHELL_COMMAND_STATUS_COMPLETED;
  std::optional<int32_t> exit;
  absl::Time start = kT0, end = absl::InfinitePast(), updated = kT0;
  std::string GetId() const override { return id; }
  std::string GetCommandLine() const override { return line; }
  std::string GetCwd() const override { return cwd; }
  Result<std::string> GetOutput() const override { return output; }
  tc::TerminalShellCommandStatus GetStatus() const override { return status; }
  std::optional<int32_t> GetExitCode() const override { return exit; }
  absl::Time GetStartTime() const override { return start; }
  absl::Time GetEndTime() const override { return end; }
  absl::Time GetLastUpdatedTime() const override { return updated; }
};

std::shared_ptr<FakeCommand> Finished(std::string id, std::string out, absl::Time end) {
  auto c = std::make_shared<FakeCommand>();
  c->id = std::move(id);
  c->output = std::move(out);
  c->exit = 0;
  c->end = end;
  c->updated = end;
  return c;
}

// Applies the query like the terminal tracker: status and end-time bounds.
struct FakeTracker : ShellCommandTracker {
  std::vector<TerminalShellCommandPtr> cmds;
  Result<std::vector<TerminalShellCommandPtr>> Get(
      const std::vector<ShellCommandFilter>& filters) const override {
    ShellCommandQuery q;
    for (const auto& f : filters) f(q);
    std::vector<TerminalShellCommandPtr> out;
    for (const auto& c : cmds) {
      if (q.status != tc::TERMINAL_SHELL_COMMAND_STATUS_UNSPECIFIED && c->GetStatus() != q.status) {
        continue;
      }
      bool running = c->GetStatus() == tc::TERMINAL_SHELL_COMMAND_STATUS_RUNNING;
      if (q.status == tc::TERMINAL_SHELL_COMMAND_STATUS_UNSPECIFIED &&
          (running || c->GetEndTime() < q.min_end_time || c->GetEndTime() > q.max_end_time)) {
        continue;
      }
      out.push_back(c);
    }
    return out;
  }
};

TEST(GetCommandOutputDeltaTest, Table) {
  struct Case {
    const char* earlier;
    const char* current;
    const char* delta;
    int lines;
  } cases[] = {
      {"a\nb", "a\nb\nc", "c", 1},
      {"x\ny\nz", "y\nz\nw", "w", 1},  // scrolled by one line
      {"p\nq", "r\ns", "r\ns", 2},     // nothing in common
      {"a\r\nb", "a\nb\r\nc", "c", 1},
      {"a\nb", "a\nb", "", 0},
      {"", "a", "a", 1},
      {"a\nb\n", "a\nb\nc\n", "c\n", 2},      // the trailing empty piece counts
      {"a\nq\na\nb", "a\nb\nz", "z", 1},      // the longer beginning, not the first place
      {"a\nb\nx\na\nb\nc", "a\nb\nc\nd", "d", 1},
      {"b\nc", "a\nb\nc", "a\nb\nc", 3},      // only a beginning of the current output counts
  };
  for (const auto& c : cases) {
    auto [delta, n] = GetCommandOutputDelta(c.earlier, c.current);
    EXPECT_EQ(delta, c.delta) << c.earlier << " -> " << c.current;
    EXPECT_EQ(n, c.lines) << c.earlier << " -> " << c.current;
  }
}

// A large buffer of repeated lines whose new output differs in the middle: every shorter
// beginning occurs at many places, which a search trying each length at each place could not
// finish on a buffer of this size.
TEST(GetCommandOutputDeltaTest, RepeatedLinesInALargeBuffer) {
  constexpr int kLines = 4000;
  std::string earlier, current, want = "y";
  for (int i = 0; i < kLines; ++i) earlier += i == 0 ? "x" : "\nx";
  for (int i = 0; i < kLines / 2; ++i) current += "x\n";
  current += "y";
  for (int i = 0; i < kLines / 2; ++i) current += "\nx";
  for (int i = 0; i < kLines / 2; ++i) want += "\nx";
  auto [delta, n] = GetCommandOutputDelta(earlier, current);
  EXPECT_EQ(n, kLines / 2 + 1);
  EXPECT_EQ(delta, want);
}

TEST(StepUpdatesTest, FinishedBetweenSnapshots) {
  FakeTracker tracker;
  tracker.cmds.push_back(Finished("c1", "ok\xff\n", kT0 + absl::Seconds(5)));
  TerminalShellCommandState earlier{kT0, {}, {}};
  TerminalShellCommandState later{kT0 + absl::Seconds(10), {}, {}};
  np::RunCommandStepCreationOptions opts;
  auto u = GetRunCommandStepUpdatesFromTerminalShellCommandStates(tracker, &earlier, later, opts);
  ASSERT_TRUE(u.ok());
  ASSERT_EQ(u->size(), 1u);
  const auto& s = *(*u)[0].Step;
  EXPECT_EQ((*u)[0].step_identifier, "");
  EXPECT_FALSE((*u)[0].is_update);
  EXPECT_EQ(s.type(), np::NOCTRA_STEP_TYPE_RUN_COMMAND);
  EXPECT_EQ(s.status(), np::NOCTRA_STEP_STATUS_DONE);
  EXPECT_EQ(s.metadata().source(), np::NOCTRA_STEP_SOURCE_USER_EXPLICIT);
  EXPECT_TRUE(s.run_command().blocking());
  EXPECT_EQ(s.run_command().command_id(), "");
  EXPECT_TRUE(s.run_command().has_exit_code());
  EXPECT_EQ(s.run_command().combined_output().full(), "ok\uFFFD\n");
  EXPECT_TRUE(s.metadata().has_completed_at());
}

TEST(StepUpdatesTest, RunningThenFinished) {
  auto running = std::make_shared<FakeCommand>();
  running->id = "r1";
  running->status = tc::TERMINAL_SHELL_COMMAND_STATUS_RUNNING;
  running->output = "a\nb";
  running->updated = kT0 + absl::Seconds(1);

  auto first = ShellCommandToStepUpdates(*running, nullptr, 0);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->updates.size(), 2u);
  EXPECT_EQ(first->updates[0].step_identifier, "r1");
  EXPECT_FALSE(first->updates[0].Step->run_command().blocking());
  EXPECT_EQ(first->updates[1].Step->command_status().status(), np::NOCTRA_STEP_STATUS_RUNNING);
  EXPECT_FALSE(first->updates[1].Step->command_status().has_delta());

  auto done = std::make_shared<FakeCommand>(*running);
  done->status = tc::TERMINAL_SHELL_COMMAND_STATUS_COMPLETED;
  done->output = "a\nb\nc";
  done->exit = 2;
  done->end = done->updated = kT0 + absl::Seconds(3);
  auto next = ShellCommandToStepUpdates(*done, running.get(), 0);
  ASSERT_TRUE(next.ok());
  ASSERT_EQ(next->updates.size(), 2u);
  EXPECT_EQ(next->updates[0].Step->command_status().delta(), "c");
  EXPECT_EQ(next->updates[0].Step->command_status().exit_code(), 2);
  EXPECT_EQ(next->updates[1].step_identifier, "r1");
  EXPECT_TRUE(next->updates[1].is_update);
  EXPECT_EQ(next->updates[1].Step->status(), np::NOCTRA_STEP_STATUS_DONE);

  // No new output: nothing, whatever the status.
  auto same = ShellCommandToStepUpdates(*running, running.get(), 0);
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->updates.empty());

  auto other = std::make_shared<FakeCommand>(*done);
  other->id = "r2";
  EXPECT_EQ(ShellCommandToStepUpdates(*other, running.get(), 0).error().Message(),
            "shell command id does not match previous command id");
  auto odd = std::make_shared<FakeCommand>(*running);
  odd->status = tc::TERMINAL_SHELL_COMMAND_STATUS_UNSPECIFIED;
  EXPECT_EQ(ShellCommandToStepUpdates(*odd, nullptr, 0).error().Message(),
            "unknown shell command status");

  // The tracker's two snapshots: the running command is picked up and later updated.
  FakeTracker tracker;
  tracker.cmds = {running};
  auto s1 = GetTerminalShellCommandStateSnapshot(tracker, {}, kT0 + absl::Seconds(2));
  ASSERT_TRUE(s1.ok());
  EXPECT_EQ(s1->running_commands.count("r1"), 1u);
  tracker.cmds = {done};
  auto s2 = GetTerminalShellCommandStateSnapshot(tracker, {}, kT0 + absl::Seconds(4));
  np::RunCommandStepCreationOptions opts;
  opts.set_include_running(true);
  auto u = GetRunCommandStepUpdatesFromTerminalShellCommandStates(tracker, &*s1, *s2, opts);
  ASSERT_TRUE(u.ok());
  ASSERT_EQ(u->size(), 2u);
  EXPECT_TRUE((*u)[1].is_update);
}

TEST(StepUpdatesTest, BudgetsAndAge) {
  FakeTracker tracker;
  absl::Time end = kT0 + absl::Seconds(1);
  tracker.cmds = {Finished("a", std::string(80, 'x'), end), Finished("b", std::string(40, 'y'), end),
                  Finished("c", std::string(10, 'z'), end)};
  TerminalShellCommandState later{kT0 + absl::Seconds(2), {}, {}};
  np::RunCommandStepCreationOptions opts;
  opts.set_total_max_bytes_output(100);
  auto u = GetRunCommandStepUpdatesFromTerminalShellCommandStates(tracker, nullptr, later, opts);
  ASSERT_TRUE(u.ok());
  ASSERT_EQ(u->size(), 2u);
  EXPECT_EQ((*u)[0].Step->run_command().combined_output().full().size(), 80u);
  EXPECT_EQ((*u)[1].Step->run_command().combined_output().full().size(), 10u);

  // A per-command limit keeps the end of the output, cut on a line boundary.
  auto big = Finished("d", "l1\nl2\nl3\nl4\n", end);
  auto cut = ShellCommandToStepUpdates(*big, nullptr, 6);
  ASSERT_TRUE(cut.ok());
  const std::string& full = cut->updates[0].Step->run_command().combined_output().full();
  EXPECT_NE(full.find("truncated"), std::string::npos) << full;
  EXPECT_NE(full.find("l4"), std::string::npos) << full;
  EXPECT_EQ(full.find("l1"), std::string::npos) << full;
  EXPECT_EQ(cut->output_size, static_cast<int64_t>(full.size()));

  // Only commands that ended within the last hour.
  absl::Time now = kT0 + absl::Hours(24);
  tracker.cmds = {Finished("old", "o", now - absl::Hours(2)),
                  Finished("new", "n", now - absl::Minutes(10))};
  TerminalShellCommandState yesterday{kT0, {}, {}};
  TerminalShellCommandState today{now, {}, {}};
  np::RunCommandStepCreationOptions aged;
  aged.mutable_max_command_age()->set_seconds(3600);
  auto recent = GetRunCommandStepUpdatesFromTerminalShellCommandStates(tracker, &yesterday, today,
                                                                        aged, now);
  ASSERT_TRUE(recent.ok());
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ((*recent)[0].Step->run_command().combined_output().full(), "n");
}

}  // namespace
}  // namespace hov::noctra::utils
