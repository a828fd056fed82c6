#include "noctra/utils/terminalsteps/terminalsteps.h"

#include <algorithm>

#include "base/utf8/utf8.h"
#include "utils/truncate/truncate.h"

namespace hov::noctra::utils {

namespace tc = brm::trevoxa_common_pb;
namespace np = brm::noctra_pb;

ShellCommandFilter WithMinEndTime(absl::Time t) {
  return [t](ShellCommandQuery& q) { q.min_end_time = t; };
}
ShellCommandFilter WithMaxEndTime(absl::Time t) {
  return [t](ShellCommandQuery& q) { q.max_end_time = t; };
}
ShellCommandFilter WithStatus(tc::TerminalShellCommandStatus s) {
  return [s](ShellCommandQuery& q) { q.status = s; };
}
ShellCommandFilter WithSource(tc::TerminalShellCommandSource s) {
  return [s](ShellCommandQuery& q) { q.source = s; };
}
ShellCommandFilter WithMaxResults(uint32_t n) {
  return [n](ShellCommandQuery& q) { q.max_results = n; };
}

namespace {

void SetTime(google::protobuf::Timestamp* ts, absl::Time t) {
  const int64_t nanos = absl::ToUnixNanos(t);
  int64_t secs = nanos / 1000000000;
  int64_t rem = nanos % 1000000000;
  if (rem < 0) {
    rem += 1000000000;
    --secs;
  }
  ts->set_seconds(secs);
  ts->set_nanos(static_cast<int32_t>(rem));
}

std::string ValidText(std::string_view s) { return utf8::ToValid(s, "\uFFFD"); }

std::string TruncateEnd(const std::string& text, uint32_t limit) {
  if (limit < 1) return text;
  return hov::utils::Truncate(text, limit,
                              hov::utils::WithTruncationPriority(
                                  hov::utils::TruncationPriority::KeepEnd),
                              hov::utils::WithCutOnLineBoundary)
      .ToTruncatedLinesString();
}

std::vector<std::string_view> SplitLines(std::string_view s, bool drop_cr) {
  std::vector<std::string_view> out;
  if (s.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    std::string_view line = s.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (drop_cr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

struct StepFields {
  std::string command_id;
  np::NoctraStepStatus status;
  std::optional<int32_t> exit_code;
  std::optional<absl::Time> completed;
};

Result<StepFields> FieldsFor(const TerminalShellCommand& cmd, bool first_seen) {
  StepFields f;
  switch (cmd.GetStatus()) {
    case tc::TERMINAL_SHELL_COMMAND_STATUS_RUNNING:
      f.command_id = cmd.GetId();
      f.status = np::NOCTRA_STEP_STATUS_RUNNING;
      break;
    case tc::TERMINAL_SHELL_COMMAND_STATUS_COMPLETED:
      // A command first seen finished has nothing to follow it: no id to file it under.
      if (!first_seen) f.command_id = cmd.GetId();
      f.status = np::NOCTRA_STEP_STATUS_DONE;
      f.exit_code = cmd.GetExitCode();
      f.completed = cmd.GetEndTime();
      break;
    default:
      return New("unknown shell command status");
  }
  return f;
}

std::shared_ptr<pellix_coder::Step> NewStep(np::NoctraStepType type, np::NoctraStepStatus status,
                                            absl::Time created,
                                            std::optional<absl::Time> completed) {
  auto step = std::make_shared<pellix_coder::Step>();
  step->set_type(type);
  step->set_status(status);
  auto* md = step->mutable_metadata();
  md->set_source(np::NOCTRA_STEP_SOURCE_USER_EXPLICIT);
  SetTime(md->mutable_created_at(), created);
  if (completed) SetTime(md->mutable_completed_at(), *completed);
  return step;
}

std::shared_ptr<pellix_coder::Step> RunCommandStep(const TerminalShellCommand& cmd,
                                                   const std::string& output, bool blocking,
                                                   const StepFields& f) {
  auto step = NewStep(np::NOCTRA_STEP_TYPE_RUN_COMMAND, f.status, cmd.GetStartTime(),
                      f.completed);
  auto* rc = step->mutable_run_command();
  std::string line = ValidText(cmd.GetCommandLine());
  rc->set_proposed_command_line(line);
  rc->set_command_line(line);
  rc->set_cwd(ValidText(cmd.GetCwd()));
  rc->set_blocking(blocking);
  rc->set_command_id(f.command_id);
  if (f.exit_code) rc->set_exit_code(*f.exit_code);
  rc->mutable_combined_output()->set_full(output);
  rc->set_used_ide_terminal(true);
  return step;
}

std::shared_ptr<pellix_coder::Step> CommandStatusStep(const TerminalShellCommand& cmd,
                                                      np::NoctraStepStatus payload_status,
                                                      const std::string& output,
                                                      const std::optional<std::string>& delta,
                                                      std::optional<int32_t> exit_code) {
  absl::Time t = cmd.GetLastUpdatedTime();
  auto step = NewStep(np::NOCTRA_STEP_TYPE_COMMAND_STATUS, np::NOCTRA_STEP_STATUS_DONE, t, t);
  auto* cs = step->mutable_command_status();
  cs->set_command_id(cmd.GetId());
  cs->set_status(payload_status);
  cs->set_combined(output);
  if (delta) cs->set_delta(*delta);
  if (exit_code) cs->set_exit_code(*exit_code);
  return step;
}

}  // namespace

std::pair<std::string, int> GetCommandOutputDelta(std::string_view earlier,
                                                  std::string_view current) {
  auto e = SplitLines(earlier, true);
  auto c = SplitLines(current, true);
  auto pieces = SplitLines(current, false);
  auto rest = [&](size_t n) {
    std::string out;
    for (size_t i = n; i < pieces.size(); ++i) {
      if (i > n) out.push_back('\n');
      out.append(pieces[i]);
    }
    return std::make_pair(out, static_cast<int>(pieces.size() - n));
  };
  if (e.empty() || c.empty()) return rest(0);
  // The longest beginning of C found anywhere in E is the largest common prefix of C and a
  // suffix of E, and the delta depends only on that length. The Z-function of C, a separator and E gives every
  // such prefix length in linear time, where trying each length at each position is cubic in
  // the number of lines (a large terminal buffer of repeated lines would stall the tracker).
  const size_t sep = c.size();
  const size_t m = c.size() + 1 + e.size();
  auto at = [&](size_t i) { return i < sep ? c[i] : e[i - sep - 1]; };
  auto same = [&](size_t i, size_t j) { return i != sep && j != sep && at(i) == at(j); };
  std::vector<size_t> z(m, 0);
  size_t best = 0;
  for (size_t i = 1, l = 0, r = 0; i < m; ++i) {
    if (i < r) z[i] = std::min(r - i, z[i - l]);
    while (i + z[i] < m && same(z[i], i + z[i])) ++z[i];
    if (i + z[i] > r) {
      l = i;
      r = i + z[i];
    }
    if (i > sep) best = std::max(best, z[i]);
  }
  return rest(best);
}

Result<CommandStepUpdates> ShellCommandToStepUpdates(const TerminalShellCommand& cmd,
                                                     const TerminalShellCommand* previous,
                                                     uint32_t per_command_max_bytes) {
  HOV_ASSIGN_OR_RETURN(std::string raw, cmd.GetOutput());
  std::string full = ValidText(raw);
  std::string output = TruncateEnd(full, per_command_max_bytes);
  CommandStepUpdates out;

  if (previous == nullptr) {
    HOV_ASSIGN_OR_RETURN(StepFields f, FieldsFor(cmd, /*first_seen=*/true));
    const bool running = cmd.GetStatus() == tc::TERMINAL_SHELL_COMMAND_STATUS_RUNNING;
    out.updates.push_back(
        StepUpdate{f.command_id, false, RunCommandStep(cmd, output, !running, f)});
    if (running) {
      out.updates.push_back(StepUpdate{
          "", false,
          CommandStatusStep(cmd, np::NOCTRA_STEP_STATUS_RUNNING, output, std::nullopt, {})});
    }
    out.output_size = static_cast<int64_t>(output.size());
    return out;
  }

  HOV_ASSIGN_OR_RETURN(std::string prev_raw, previous->GetOutput());
  std::string delta = GetCommandOutputDelta(ValidText(prev_raw), full).first;
  if (delta.empty()) return out;
  delta = TruncateEnd(delta, per_command_max_bytes);
  if (cmd.GetId() != previous->GetId()) {
    return New("shell command id does not match previous command id");
  }
  HOV_ASSIGN_OR_RETURN(StepFields f, FieldsFor(cmd, /*first_seen=*/false));
  out.updates.push_back(
      StepUpdate{"", false, CommandStatusStep(cmd, f.status, output, delta, f.exit_code)});
  out.updates.push_back(StepUpdate{f.command_id, true, RunCommandStep(cmd, output, false, f)});
  out.output_size = static_cast<int64_t>(output.size());
  return out;
}

Result<TerminalShellCommandState> GetTerminalShellCommandStateSnapshot(
    const ShellCommandTracker& tracker, std::vector<ShellCommandFilter> filters, absl::Time now) {
  std::vector<ShellCommandFilter> query = {WithStatus(tc::TERMINAL_SHELL_COMMAND_STATUS_RUNNING)};
  query.insert(query.end(), filters.begin(), filters.end());
  HOV_ASSIGN_OR_RETURN(auto cmds, tracker.Get(query));
  TerminalShellCommandState state;
  state.timestamp = now;
  for (auto& c : cmds) state.running_commands[c->GetId()] = c;
  state.filter_options = std::move(filters);
  return state;
}

Result<std::vector<StepUpdate>> GetRunCommandStepUpdatesFromTerminalShellCommandStates(
    const ShellCommandTracker& tracker, const TerminalShellCommandState* earlier,
    const TerminalShellCommandState& later,
    const brm::noctra_pb::RunCommandStepCreationOptions& options, absl::Time now) {
  static const TerminalShellCommandState kNone{absl::UnixEpoch(), {}, {}};
  const TerminalShellCommandState& before = earlier != nullptr ? *earlier : kNone;
  absl::Time lower = earlier != nullptr ? before.timestamp : absl::InfinitePast();
  if (options.has_max_command_age()) {
    absl::Duration age = absl::Seconds(options.max_command_age().seconds()) +
                         absl::Nanoseconds(options.max_command_age().nanos());
    if (now - age > lower) lower = now - age;
  }
  std::vector<ShellCommandFilter> query = {
      WithMinEndTime(lower), WithMaxEndTime(later.timestamp),
      WithSource(tc::TERMINAL_SHELL_COMMAND_SOURCE_USER)};
  if (options.max_commands() != 0) query.push_back(WithMaxResults(options.max_commands()));
  query.insert(query.end(), later.filter_options.begin(), later.filter_options.end());
  HOV_ASSIGN_OR_RETURN(auto cmds, tracker.Get(query));

  const bool include_running = options.has_include_running() && options.include_running();
  const int64_t budget = options.total_max_bytes_output();
  int64_t total = 0;
  std::vector<StepUpdate> out;
  auto add = [&](const TerminalShellCommand& cmd, const TerminalShellCommand* prev) -> Error {
    HOV_ASSIGN_OR_RETURN(CommandStepUpdates u,
                         ShellCommandToStepUpdates(cmd, prev, options.per_command_max_bytes_output()));
    // A command over the budget is left out; a later, smaller one may still fit.
    if (budget != 0 && total + u.output_size > budget) return Error();
    total += u.output_size;
    for (auto& s : u.updates) out.push_back(std::move(s));
    return Error();
  };
  auto previous_of = [&](const std::string& id) -> const TerminalShellCommand* {
    auto it = before.running_commands.find(id);
    return it == before.running_commands.end() ? nullptr : it->second.get();
  };
  for (const auto& cmd : cmds) {
    HOV_RETURN_IF_ERROR(add(*cmd, include_running ? previous_of(cmd->GetId()) : nullptr));
  }
  if (include_running) {
    for (const auto& [id, cmd] : later.running_commands) {
      const TerminalShellCommand* prev = previous_of(id);
      if (prev != nullptr && prev->GetLastUpdatedTime() == cmd->GetLastUpdatedTime()) continue;
      HOV_RETURN_IF_ERROR(add(*cmd, prev));
    }
  }
  return out;
}

}  // namespace hov::noctra::utils
