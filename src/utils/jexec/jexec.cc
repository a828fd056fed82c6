#include "utils/jexec/jexec.h"

namespace hov::jexec {

Error Cmd::Start() {
  UseEffectiveEnvironment();
  return exec::Cmd::Start();
}

Error Cmd::Run() {
  UseEffectiveEnvironment();
  return exec::Cmd::Run();
}

Result<std::string> Cmd::Output() {
  UseEffectiveEnvironment();
  return exec::Cmd::Output();
}

Result<std::string> Cmd::CombinedOutput() {
  UseEffectiveEnvironment();
  return exec::Cmd::CombinedOutput();
}

Cmd HostCommand(std::string program, std::vector<std::string> args) {
  return Cmd(exec::Command(std::move(program), std::move(args)), true);
}

Cmd HostCommandContext(const Context& ctx, std::string program, std::vector<std::string> args) {
  return Cmd(exec::CommandContext(ctx, std::move(program), std::move(args)), true);
}

Cmd CommandContext(const Context& ctx, std::string program, std::vector<std::string> args) {
  return Cmd(exec::CommandContext(ctx, std::move(program), std::move(args)), false);
}

}  // namespace hov::jexec
