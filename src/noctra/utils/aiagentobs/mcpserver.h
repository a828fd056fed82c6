// Recognising the local MCP server programs that the maker itself releases.
#pragma once

#include <string_view>

namespace hov::aiagentobs {

// True when the server is local (no URL) and its command is an absolute path that, once cleaned
// of ".", ".." and repeated slashes, lies under one of the maker's release locations. Commands
// with a backslash are never recognised, so no other path syntax can slip a prefix past the
// check.
bool IsVelmarBuiltMcpServer(std::string_view command, std::string_view server_url);

}  // namespace hov::aiagentobs
