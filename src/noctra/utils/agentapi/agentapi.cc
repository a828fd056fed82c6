#include "noctra/utils/agentapi/agentapi.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include <google/protobuf/util/json_util.h>

#include "absl/strings/ascii.h"
#include "base/build/build.h"
#include "base/exec/executable.h"
#include "base/strconv/strconv.h"
#include "base/strfmt/strfmt.h"
#include "fs/path.h"
#include "noctra_pb/noctra.pb.h"
#include "security/safetext/safetext.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {

std::shared_ptr<const brm::noctra_pb::SourceMetadata> SanitizeSourceMetadata(
    std::shared_ptr<const brm::noctra_pb::SourceMetadata> md) {
  if (md == nullptr || !md->has_tool() || md->tool().tool_call().thinking_signature().empty()) {
    return md;
  }
  auto copy = std::make_shared<brm::noctra_pb::SourceMetadata>(*md);
  copy->mutable_tool()->mutable_tool_call()->clear_thinking_signature();
  return copy;
}

Result<std::map<std::string, std::string>> GetAgentAPIShellInjection(
    const Context& ctx, const fs::FileSystemPtr& fs, std::string_view ls_address,
    std::string_view csrf_token, const brm::noctra_pb::SourceMetadata* source_metadata,
    std::string_view project_id, const AgentAPIPrincipal& principal) {
  if (principal != "run_command" && principal != "sidecar") {
    return Errorf("invalid agentapi principal: %q", principal);
  }
  auto app_data = fs->AppDataDir();
  if (!app_data.ok()) return Errorf("failed to get app data directory: %w", app_data.error());
  fs::Path bin = app_data->Join("bin");
  if (Error err = bin.MkdirAll(ctx, 0755)) return Errorf("failed to create bin directory: %w", err);
  // The script runs this program again, so it must name the file, not the kernel's note that
  // the file was replaced since start.
  auto exe = exec::Executable();
  if (!exe.ok()) return Errorf("failed to get executable path: %w", exe.error());
  // The formatter refuses a path that would change the script's structure (a quote in it).
  auto script = safetext::SprintfLang("#!/bin/sh\nexec \"%s\" agentapi \"$@\"\n",
                                      safetext::Dialect::kPosix, *exe);
  if (!script.ok()) return Errorf("failed to format agentapi script: %w", script.error());
  // Replaced whole (temporary file and rename): a child starting while another call rewrites
  // the script never runs a half-written one.
  if (Error err = bin.Join("agentapi").AtomicWrite(ctx, *script, 0755)) {
    return Errorf("failed to write agentapi script: %w", err);
  }
  auto bin_local = bin.LocalPath();
  if (!bin_local.ok()) {
    return Errorf("failed to get local path for bin directory: %w", bin_local.error());
  }

  std::map<std::string, std::string> env;
  env["HOVERMANTLE_LS_ADDRESS"] = std::string(ls_address);
  env["HOVERMANTLE_CSRF_TOKEN"] = std::string(csrf_token);
  env["HOVERMANTLE_AGENTAPI_EXE"] = *exe;
  env["HOVERMANTLE_LS_VERSION"] = std::string(build::Version());
  if (!project_id.empty()) env["HOVERMANTLE_PROJECT_ID"] = std::string(project_id);
  if (auto local = app_data->LocalPath(); local.ok() && !local->empty()) {
    env["HOVERMANTLE_APP_DATA_DIR"] = *local;
  }
  const char* path = std::getenv("PATH");
  env["PATH"] = (path == nullptr || *path == '\0') ? *bin_local : *bin_local + ":" + path;
  if (source_metadata != nullptr) {
    auto clean = SanitizeSourceMetadata(std::shared_ptr<const brm::noctra_pb::SourceMetadata>(
        std::shared_ptr<void>(), source_metadata));
    std::string out;
    auto status = google::protobuf::util::MessageToJsonString(*clean, &out);
    if (!status.ok()) {
      return Errorf("failed to marshal source metadata: %w",
                    New(std::string(status.message())));
    }
    env["HOVERMANTLE_SOURCE_METADATA"] = std::move(out);
  }
  return env;
}

Result<brm::trevoxa_common_pb::SorvaneCommandsAutoExecution> ParseCommandExecutionPolicy(
    std::string_view text) {
  using brm::trevoxa_common_pb::SorvaneCommandsAutoExecution;
  std::string t = absl::AsciiStrToLower(
      absl::StripAsciiWhitespace(absl::string_view(text.data(), text.size())));
  if (t.empty()) return brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_UNSPECIFIED;
  if (t == "off") return brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_OFF;
  if (t == "auto") return brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_AUTO;
  if (t == "eager") return brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_EAGER;
  if (t == "sandbox") {
    return brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_PROCEED_IN_SANDBOX;
  }
  return Errorf("invalid command execution policy: %q", text);
}

int64_t GetGRPCMaxMessageSize() {
  constexpr int64_t kDefault = 64 << 20;
  const char* v = std::getenv("VOSTRA_GRPC_MAX_MESSAGE_SIZE");
  if (v == nullptr) return kDefault;
  Result<int64_t> n = strconv::ParseInt(v, 10, 64);
  if (!n.ok() || *n <= 0) return kDefault;
  return *n;
}

int64_t MaxGRPCMessageSize() {
  static const int64_t size = GetGRPCMaxMessageSize();
  return size;
}

}  // namespace hov::noctra::utils
