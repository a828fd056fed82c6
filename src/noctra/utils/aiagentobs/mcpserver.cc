#include "noctra/utils/aiagentobs/mcpserver.h"

#include <string>

#include "fs/uri.h"

namespace hov::aiagentobs {
namespace {

constexpr std::string_view kReleasePrefixes[] = {
    "/velmar/bin/releases/",
    "/velmar/data/ro/teams/",
    "/velmar/data/ro/projects/",
};

}  // namespace

bool IsVelmarBuiltMcpServer(std::string_view command, std::string_view server_url) {
  if (!server_url.empty() || command.empty()) return false;
  if (command.find('\\') != std::string_view::npos || command.front() != '/') return false;
  const std::string cleaned = fs::CleanPath(command);
  for (std::string_view prefix : kReleasePrefixes) {
    if (cleaned.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace hov::aiagentobs
