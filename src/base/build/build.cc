#include "base/build/build.h"

#include "absl/strings/ascii.h"
#include "base/build/build_stamp.h"
#include "base/strconv/strconv.h"
#include "base/strfmt/strfmt.h"

namespace hov::build {
namespace {

void Norm(std::string& v, std::string_view def) {
  absl::string_view t = absl::StripAsciiWhitespace(v);
  v = t.empty() ? std::string(def) : std::string(t);
}

// A stamped number, or 0 when the stamp is not one.
int64_t ParseNumber(const std::string& s) {
  Result<int64_t> v = strconv::ParseInt(s, 10, 64);
  return v.ok() ? *v : 0;
}

}  // namespace

std::string_view Version() {
  static const std::string* v =
      new std::string(absl::StripAsciiWhitespace(stamp::kVersion));
  return *v;
}

std::string_view Compiler() { return stamp::kCompiler; }
std::string_view ToolchainVersion() { return stamp::kToolchainVersion; }

Info Normalize(Info i) {
  Norm(i.build_location, "redacted@redacted:.");
  Norm(i.build_tool, "unknown");
  Norm(i.build_directory, ".");
  Norm(i.build_host, "redacted");
  Norm(i.build_label, "");
  Norm(i.client_name, "redacted");
  Norm(i.Timestamp, "0");
  Norm(i.Changelist, "");
  Norm(i.client_state, "unknown");
  Norm(i.rodez_path, "redacted");
  Norm(i.Target, "unknown");
  Norm(i.build_config, "unknown");
  Norm(i.build_id, "unknown");
  Norm(i.pgo_profile, "unknown");
  Norm(i.proto_overrides, "unknown");
  Norm(i.link_variant, "unknown");
  Norm(i.toolchain_target, "unknown");
  Norm(i.toolchain_experiments, "unknown");
  Norm(i.workspace_snapshot, "unknown");
  Norm(i.workspace_value1, "unknown");
  Norm(i.workspace_value2, "unknown");
  Norm(i.workspace_value3, "unknown");
  Norm(i.revision_location, "unknown");
  Norm(i.Marker, "0");
  Norm(i.baseline_changelist, "");
  return i;
}

const Info& Stamped() {
  static const Info* info = new Info(Normalize(Info{
      stamp::kBuildLocation, stamp::kBuildTool, stamp::kBuildDirectory, stamp::kBuildHost,
      stamp::kBuildLabel, stamp::kClientName, stamp::kTimestamp, stamp::kChangelist,
      stamp::kClientState, stamp::kRodezPath, stamp::kTarget, stamp::kBuildConfig,
      stamp::kBuildId, stamp::kPgoProfile, stamp::kProtoOverrides, stamp::kLinkVariant,
      stamp::kToolchainTarget, stamp::kToolchainExperiments, stamp::kWorkspaceSnapshot,
      stamp::kWorkspaceValue1, stamp::kWorkspaceValue2, stamp::kWorkspaceValue3,
      stamp::kRevisionLocation, stamp::kMarker, stamp::kBaselineChangelist}));
  return *info;
}

int64_t TimeSeconds(const Info& info) { return ParseNumber(info.Timestamp); }

absl::Time Time(const Info& info) { return absl::FromUnixSeconds(TimeSeconds(info)); }

std::string TimePST(const Info& info) {
  absl::TimeZone tz;
  if (!absl::LoadTimeZone("America/Los_Angeles", &tz)) tz = absl::LocalTimeZone();
  return absl::FormatTime("%b %e %Y %H:%M:%S %z", Time(info), tz);
}

std::string ClientInfo(const Info& info) {
  const int64_t cl = ParseNumber(info.Changelist);
  const int64_t baseline = ParseNumber(info.baseline_changelist);
  std::string with_baseline = baseline != cl ? Sprintf("with baseline %d ", baseline) : "";
  std::string_view state = info.client_state == "1"   ? "mint"
                           : info.client_state == "0" ? "modified"
                                                     : "unknown";
  std::string workspace =
      info.workspace_snapshot == "unknown"
          ? ""
          : Sprintf(" (workspace %s, snapshot %s)", info.client_name, info.workspace_snapshot);
  return Sprintf("changelist %d %sin a %s client based on %s%s", cl, with_baseline, state,
                 info.rodez_path, workspace);
}

std::string Summary(std::string_view prefix, const Info& info) {
  std::string out;
  out += Sprintf("%vBuilt on %s (%d)\n", prefix, TimePST(info), TimeSeconds(info));
  out += Sprintf("%v at %s\n", prefix, info.build_location);
  out += Sprintf("%v as %s\n", prefix, info.Target);
  out += Sprintf("%v with %s %s for %s/%s\n", prefix, Compiler(), ToolchainVersion(), kOS, kArch);
  out += Sprintf("%v from %s\n", prefix, ClientInfo(info));
  if (!info.build_label.empty()) out += Sprintf("%vBuild label: %s\n", prefix, info.build_label);
  out += Sprintf("%vBuild tool: %s\n", prefix, info.build_tool);
  out += Sprintf("%vBuild target: %s\n", prefix, info.Target);
  out += Sprintf("%vBuild id: %s\n", prefix, info.build_id);
  out += Sprintf("%vToolchain experiments: %s\n", prefix, info.toolchain_experiments);
  out += Sprintf("%vBuilt with PGO profile: %s\n", prefix, info.pgo_profile);
  out += Sprintf("%vProtobuf overrides: %s\n", prefix, info.proto_overrides);
  return out;
}

}  // namespace hov::build
