// The user's own terminal commands as steps: snapshots of the running commands at comparison
// points, and the step updates (run-command and command-status steps) between two snapshots.
//
// The terminal tracker is seen through the small interfaces below (what this package reads of
// it); the tracker of the terminal sessions implements them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {

// One shell command of a terminal, or a consistent snapshot of one.
class TerminalShellCommand {
 public:
  virtual ~TerminalShellCommand() = default;
  virtual std::string GetId() const = 0;
  virtual std::string GetCommandLine() const = 0;
  virtual std::string GetCwd() const = 0;
  virtual Result<std::string> GetOutput() const = 0;
  virtual brm::trevoxa_common_pb::TerminalShellCommandStatus GetStatus() const = 0;
  virtual std::optional<int32_t> GetExitCode() const = 0;
  virtual absl::Time GetStartTime() const = 0;
  virtual absl::Time GetEndTime() const = 0;  // InfinitePast while running
  virtual absl::Time GetLastUpdatedTime() const = 0;
};
using TerminalShellCommandPtr = std::shared_ptr<const TerminalShellCommand>;

// The tracker's query settings; each filter sets one, applied in order. Zero values filter
// nothing.
struct ShellCommandQuery {
  absl::Time min_end_time = absl::InfinitePast();
  absl::Time max_end_time = absl::InfiniteFuture();
  brm::trevoxa_common_pb::TerminalShellCommandStatus status =
      brm::trevoxa_common_pb::TERMINAL_SHELL_COMMAND_STATUS_UNSPECIFIED;
  brm::trevoxa_common_pb::TerminalShellCommandSource source =
      brm::trevoxa_common_pb::TERMINAL_SHELL_COMMAND_SOURCE_UNSPECIFIED;
  uint32_t max_results = 0;
};
using ShellCommandFilter = std::function<void(ShellCommandQuery&)>;
ShellCommandFilter WithMinEndTime(absl::Time t);
ShellCommandFilter WithMaxEndTime(absl::Time t);
ShellCommandFilter WithStatus(brm::trevoxa_common_pb::TerminalShellCommandStatus s);
ShellCommandFilter WithSource(brm::trevoxa_common_pb::TerminalShellCommandSource s);
ShellCommandFilter WithMaxResults(uint32_t n);

class ShellCommandTracker {
 public:
  virtual ~ShellCommandTracker() = default;
  // Snapshots of the commands passing every filter, oldest start first.
  virtual Result<std::vector<TerminalShellCommandPtr>> Get(
      const std::vector<ShellCommandFilter>& filters) const = 0;
};

struct TerminalShellCommandState {
  absl::Time timestamp;
  std::map<std::string, TerminalShellCommandPtr> running_commands;
  std::vector<ShellCommandFilter> filter_options;
};

// A step to file (or to replace, when IsUpdate) under StepIdentifier.
struct StepUpdate {
  std::string step_identifier;
  bool is_update = false;
  std::shared_ptr<pellix_coder::Step> Step;
};

Result<TerminalShellCommandState> GetTerminalShellCommandStateSnapshot(
    const ShellCommandTracker& tracker, std::vector<ShellCommandFilter> filters,
    absl::Time now = absl::Now());

// `earlier` may be null. `now` is the time the command age is measured from.
Result<std::vector<StepUpdate>> GetRunCommandStepUpdatesFromTerminalShellCommandStates(
    const ShellCommandTracker& tracker, const TerminalShellCommandState* earlier,
    const TerminalShellCommandState& later,
    const brm::noctra_pb::RunCommandStepCreationOptions& options, absl::Time now = absl::Now());

struct CommandStepUpdates {
  std::vector<StepUpdate> updates;
  int64_t output_size = 0;
};
Result<CommandStepUpdates> ShellCommandToStepUpdates(
    const TerminalShellCommand& cmd, const TerminalShellCommand* previous,
    uint32_t per_command_max_bytes);

// The output added since `earlier`: current output without its longest beginning that occurs
// in the earlier output (growth at the end, or a buffer that scrolled). Returns the delta and
// its number of lines.
std::pair<std::string, int> GetCommandOutputDelta(std::string_view earlier,
                                                  std::string_view current);

}  // namespace hov::noctra::utils
