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
  Norm(i.BuildLocation, "redacted@redacted:.");
  Norm(i.BuildTool, "unknown");
  Norm(i.BuildDirectory, ".");
  Norm(i.BuildHost, "redacted");
  Norm(i.BuildLabel, "");
  Norm(i.ClientName, "redacted");
  Norm(i.Timestamp, "0");
  Norm(i.Changelist, "");
  Norm(i.ClientState, "unknown");
  Norm(i.RodezPath, "redacted");
  Norm(i.Target, "unknown");
  Norm(i.BuildConfig, "unknown");
  Norm(i.BuildId, "unknown");
  Norm(i.PgoProfile, "unknown");
  Norm(i.ProtoOverrides, "unknown");
  Norm(i.LinkVariant, "unknown");
  Norm(i.ToolchainTarget, "unknown");
  Norm(i.ToolchainExperiments, "unknown");
  Norm(i.WorkspaceSnapshot, "unknown");
  Norm(i.WorkspaceValue1, "unknown");
  Norm(i.WorkspaceValue2, "unknown");
  Norm(i.WorkspaceValue3, "unknown");
  Norm(i.RevisionLocation, "unknown");
  Norm(i.Marker, "0");
  Norm(i.BaselineChangelist, "");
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
  const int64_t baseline = ParseNumber(info.BaselineChangelist);
  std::string with_baseline = baseline != cl ? Sprintf("with baseline %d ", baseline) : "";
  std::string_view state = info.ClientState == "1"   ? "mint"
                           : info.ClientState == "0" ? "modified"
                                                     : "unknown";
  std::string workspace =
      info.WorkspaceSnapshot == "unknown"
          ? ""
          : Sprintf(" (workspace %s, snapshot %s)", info.ClientName, info.WorkspaceSnapshot);
  return Sprintf("changelist %d %sin a %s client based on %s%s", cl, with_baseline, state,
                 info.RodezPath, workspace);
}

std::string Summary(std::string_view prefix, const Info& info) {
  std::string out;
  out += Sprintf("%vBuilt on %s (%d)\n", prefix, TimePST(info), TimeSeconds(info));
  out += Sprintf("%v at %s\n", prefix, info.BuildLocation);
  out += Sprintf("%v as %s\n", prefix, info.Target);
  out += Sprintf("%v with %s %s for %s/%s\n", prefix, Compiler(), ToolchainVersion(), kOS, kArch);
  out += Sprintf("%v from %s\n", prefix, ClientInfo(info));
  if (!info.BuildLabel.empty()) out += Sprintf("%vBuild label: %s\n", prefix, info.BuildLabel);
  out += Sprintf("%vBuild tool: %s\n", prefix, info.BuildTool);
  out += Sprintf("%vBuild target: %s\n", prefix, info.Target);
  out += Sprintf("%vBuild id: %s\n", prefix, info.BuildId);
  out += Sprintf("%vToolchain experiments: %s\n", prefix, info.ToolchainExperiments);
  out += Sprintf("%vBuilt with PGO profile: %s\n", prefix, info.PgoProfile);
  out += Sprintf("%vProtobuf overrides: %s\n", prefix, info.ProtoOverrides);
  return out;
}

}  // namespace hov::build
