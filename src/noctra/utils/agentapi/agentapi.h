// What commands and sidecars need to call back into the running server (the `agentapi` script
// and its environment), the textual command execution policy of agent definitions, and the
// size limit of RPC messages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
namespace brm::noctra_pb {
class SourceMetadata;
}  // namespace brm::noctra_pb
namespace brm::trevoxa_common_pb {
enum SorvaneCommandsAutoExecution : int;
}  // namespace brm::trevoxa_common_pb

namespace hov::noctra::utils {

// Who starts the child: "run_command" or "sidecar".
using AgentAPIPrincipal = std::string;

// Writes "<app data>/bin/agentapi" (runs this executable's `agentapi` subcommand) and returns
// the environment that points a child at the server. Fails as a whole: no map with an error.
Result<std::map<std::string, std::string>> GetAgentAPIShellInjection(
    const Context& ctx, const fs::FileSystemPtr& fs, std::string_view ls_address,
    std::string_view csrf_token, const brm::noctra_pb::SourceMetadata* source_metadata,
    std::string_view project_id, const AgentAPIPrincipal& principal);

// The metadata without the tool call's signed thinking data (a copy only when there is some).
std::shared_ptr<const brm::noctra_pb::SourceMetadata> SanitizeSourceMetadata(
    std::shared_ptr<const brm::noctra_pb::SourceMetadata> md);

// "off", "auto", "eager", "sandbox" (any case, surrounding blanks ignored), or "" for
// unspecified; anything else is UNSPECIFIED with an error.
Result<brm::trevoxa_common_pb::SorvaneCommandsAutoExecution> ParseCommandExecutionPolicy(
    std::string_view text);

// VOSTRA_GRPC_MAX_MESSAGE_SIZE when it is a positive decimal integer, else 64 MiB.
int64_t GetGRPCMaxMessageSize();

// The limit read once, at first use (before any RPC is served).
int64_t MaxGRPCMessageSize();

}  // namespace hov::noctra::utils
