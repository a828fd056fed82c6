#pragma once

// Commands that always start with an explicit environment: the command's own
// list, or this process's environment plus "PWD=<absolute working directory>"
// when a directory is set, so the child never sees a stale PWD.

#include <string>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/exec/exec.h"

namespace hov::jexec {

// A process command with every operation and field of exec::Cmd.
class Cmd : public exec::Cmd {
 public:
  Cmd(exec::Cmd cmd, bool host) : exec::Cmd(std::move(cmd)), host(host) {}

  // Each sets the environment list to Environ() first, then does the
  // launcher's operation of the same name.
  Error Start();
  Error Run();
  Result<std::string> Output();
  Result<std::string> CombinedOutput();

  // The effective environment, without changing the command: the command's own
  // list when it has one; otherwise this process's environment plus "PWD=" and
  // the absolute working directory when one is set. Of entries with the same
  // name only the last stays, in its own place.
  std::vector<std::string> Environ() const { return exec::Cmd::Environ(); }

  // True for commands made by HostCommand*; nothing consults it on Linux.
  bool host = false;

 private:
  void UseEffectiveEnvironment() { Env = Environ(); }
};

Cmd HostCommand(std::string program, std::vector<std::string> args = {});
// Ended (SIGKILL) when ctx ends before the process does.
Cmd HostCommandContext(const Context& ctx, std::string program,
                       std::vector<std::string> args = {});
Cmd CommandContext(const Context& ctx, std::string program, std::vector<std::string> args = {});

}  // namespace hov::jexec
