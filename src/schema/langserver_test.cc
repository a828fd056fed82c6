// The language-server schema and the generated in-process interface of its service: the counts
// the schema promises, the method list with kinds and message types, dispatch through the
// method table, and the wire and JSON behaviours that callers rely on.
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/json_util.h>

#include "base/context/context.h"
#include "base/errors/codes.h"
#include "base/errors/connect_error.h"
#include "gtest/gtest.h"
#include "language_server/api/language_server_service.h"
#include "language_server_pb/language_server.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::language_server {
namespace {

namespace pb = ::brm::language_server_pb;
using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;

constexpr MethodKind kU = MethodKind::kUnary;
constexpr MethodKind kSS = MethodKind::kServerStreaming;
constexpr MethodKind kCS = MethodKind::kClientStreaming;
constexpr bool kDep = true;
constexpr bool kLive = false;

struct ExpectedMethod {
  std::string_view name;
  MethodKind kind;
  bool deprecated;
  // Empty: the naming rule (<name>Request / <name>Response of brm.language_server_pb).
  std::string_view request = {};
  std::string_view response = {};
};

// The service's methods in declaration order, as the service definition lists them.
constexpr ExpectedMethod kExpected[] = {
    {"ProvideCompletionFeedback", kU, kLive},
    {"Heartbeat", kU, kLive},
    {"GetRemoteControlInfo", kU, kLive},
    {"GetStatus", kU, kLive},
    {"GetCommandModelConfigs", kU, kLive},
    {"GetSorvaneModelConfigs", kU, kLive},
    {"GetStandaloneDir", kU, kLive},
    {"RecordEvent", kU, kLive},
    {"RecordSidecarEvent", kU, kLive},
    {"GetSidecars", kU, kLive},
    {"SubscribeToSidecars", kSS, kLive},
    {"GetSidecarEvents", kU, kLive},
    {"GetSidecarLogs", kSS, kLive},
    {"ListSidecarLogFiles", kU, kLive},
    {"ManageSidecar", kU, kLive},
    {"ResolveSidecarConfig", kU, kLive},
    {"ListTriggerOptions", kU, kLive},
    {"ListTriggers", kU, kLive},
    {"CreateTrigger", kU, kLive},
    {"UpdateTrigger", kU, kLive},
    {"DeleteTrigger", kU, kLive},
    {"RunTrigger", kU, kLive},
    {"ListEnvironments", kU, kLive},
    {"DeleteAllUserData", kU, kLive},
    {"GetUserDataDeletionStatus", kU, kLive},
    {"MigrateApiKey", kU, kLive},
    {"WellSupportedLanguages", kU, kLive},
    {"RecordSearchDocOpen", kU, kLive},
    {"RecordSearchResultsView", kU, kLive},
    {"HandleStreamingCommand", kSS, kLive},
    {"GetMcpServerTemplates", kU, kLive},
    {"AddTrackedWorkspace", kU, kDep},
    {"RemoveTrackedWorkspace", kU, kDep},
    {"SmartFocusConversation", kU, kLive},
    {"StatUri", kU, kLive},
    {"ReadFile", kU, kLive},
    {"CheckDevToolsActivePort", kU, kLive},
    {"WriteFile", kU, kLive},
    {"CreateDebugBundle", kU, kLive},
    {"UploadToStowra", kU, kLive},
    {"ReadDir", kU, kLive},
    {"DeleteFileOrDirectory", kU, kLive},
    {"CreateDirectory", kU, kLive},
    {"WatchDirectory", kSS, kLive},
    {"GetKnowledgeItems", kU, kDep},
    {"SetBrowserOpenConversation", kU, kLive},
    {"GetBrowserOpenConversation", kU, kLive},
    {"RefreshContextForIdeAction", kU, kLive},
    {"GetMatchingContextScopeItems", kU, kLive},
    {"RecordChatFeedback", kU, kLive},
    {"RecordChatPanelSession", kU, kLive},
    {"ShouldEnableUnleash", kU, kDep},
    {"GetWorkspaceEditState", kU, kLive},
    {"GetRepoInfos", kU, kLive},
    {"ListZubRepos", kU, kLive},
    {"GetWorkspaceInfos", kU, kDep},
    {"GetLocalUserInfo", kU, kLive},
    {"ResolveWorkspaceUrlPreview", kU, kLive},
    {"SearchStowraFiles", kU, kLive},
    {"ListContextProviders", kU, kLive},
    {"SearchContext", kU, kLive},
    {"ResolveContextUri", kU, kLive},
    {"GetChangelistStatus", kU, kLive},
    {"GetKestrowChangeStatus", kU, kLive},
    {"GetVelmarChatLinkInfo", kU, kLive},
    {"GetWorkspaceChangelists", kU, kLive},
    {"GetGitHubPullRequests", kU, kLive},
    {"GetWorkspaceGitHubPullRequests", kU, kLive},
    {"CreateWorktree", kU, kLive},
    {"DeleteWorktree", kU, kLive},
    {"CheckoutWorktree", kU, kLive},
    {"GetWorktreeDiff", kU, kLive},
    {"GetBattleWorktreeDiff", kU, kLive},
    {"CreateVtwsWorkspace", kU, kLive},
    {"SetWorkingDirectories", kU, kLive},
    {"GetWorkingDirectories", kU, kLive},
    {"GetJJWorktrees", kU, kLive},
    {"GetRevisionArtifact", kU, kLive},
    {"GetVersionControlState", kU, kLive},
    {"WatchVersionControlState", kSS, kLive},
    {"GetVersionControlFileContent", kU, kLive},
    {"GetCommitDetails", kU, kLive},
    {"CheckoutCommit", kU, kLive},
    {"DiscardFileChanges", kU, kLive},
    {"VexoSync", kU, kLive},
    {"VexoCommit", kU, kLive},
    {"VexoAmend", kU, kLive},
    {"VexoUpload", kU, kLive},
    {"JjSync", kU, kLive},
    {"JjCommit", kU, kLive},
    {"JjSquash", kU, kLive},
    {"JjUpload", kU, kLive},
    {"JjAbandon", kU, kLive},
    {"WyrpSync", kU, kLive},
    {"WyrpCommit", kU, kLive},
    {"WyrpUpload", kU, kLive},
    {"WyrpSquash", kU, kLive},
    {"RepoSync", kU, kLive},
    {"RepoCommit", kU, kLive},
    {"RepoAmend", kU, kLive},
    {"RepoUpload", kU, kLive},
    {"GitStage", kU, kLive},
    {"GitUnstage", kU, kLive},
    {"GitCommit", kU, kLive},
    {"GitDiscard", kU, kLive},
    {"GitPush", kU, kLive},
    {"GenerateCommitMessage", kU, kLive},
    {"RecordCommitMessageSave", kU, kLive},
    {"UpdatePRForWorktree", kU, kLive},
    {"SendActionToChatPanel", kU, kDep},
    {"GetUserSettings", kU, kLive},
    {"SetUserSettings", kU, kLive},
    {"FetchUserInfo", kU, kLive},
    {"SetUserInfo", kU, kLive},
    {"GetDebugDiagnostics", kU, kLive},
    {"DumpFlightRecorder", kU, kLive},
    {"DumpPprof", kU, kLive},
    {"GetUserAnalyticsSummary", kU, kLive},
    {"GetUserStatus", kU, kLive},
    {"GetProfileData", kU, kLive},
    {"GetChangelog", kU, kLive},
    {"SetupUniversitySandbox", kU, kLive},
    {"Exit", kU, kLive},
    {"Restart", kU, kLive},
    {"ResetOnboarding", kU, kDep},
    {"SkipOnboarding", kU, kDep},
    {"GetTermsOfService", kU, kDep},
    {"AcceptTermsOfService", kU, kDep},
    {"GetUserTrajectoryDebug", kU, kLive},
    {"GetUserTrajectoryDescriptions", kU, kLive},
    {"StreamUserTrajectoryReactiveUpdates", kSS, kDep, "brm.reactive_component_pb.StreamReactiveUpdatesRequest", "brm.reactive_component_pb.StreamReactiveUpdatesResponse"},
    {"GetSorvaneMemories", kU, kLive},
    {"DeleteSorvaneMemory", kU, kLive},
    {"UpdateSorvaneMemory", kU, kLive},
    {"GetUserMemories", kU, kLive},
    {"UpdateConversationAnnotations", kU, kLive},
    {"StartSorvane", kU, kLive},
    {"LoadSharedTrajectory", kU, kLive},
    {"GetSlashCommands", kU, kLive},
    {"StartBattleMode", kU, kLive},
    {"GetContribVariants", kU, kLive},
    {"EndBattleMode", kU, kLive},
    {"EliminateBattleModeArm", kU, kLive},
    {"SetOrVerifyStaticConfig", kU, kDep},
    {"ForkConversation", kU, kLive},
    {"CancelSorvaneInvocation", kU, kLive},
    {"ForceStopSorvaneTree", kU, kLive},
    {"CancelSorvaneSteps", kU, kLive},
    {"SendStepsToBackground", kU, kDep},
    {"SkipBrowserSubagent", kU, kDep},
    {"GetSorvaneModelConfigData", kU, kLive, "brm.language_server_pb.GetSorvaneModelConfigDataRequest", "brm.trevoxa_common_pb.SorvaneModelConfigData"},
    {"SendUserSorvaneMessage", kU, kLive},
    {"DetectBattleModeAutoTrigger", kU, kLive},
    {"SignalExecutableIdle", kU, kLive},
    {"WaitForConversationFullyIdle", kU, kLive},
    {"SendAllQueuedMessages", kU, kDep},
    {"DeleteQueuedUserInputStep", kU, kDep},
    {"RevertToSorvaneStep", kU, kLive},
    {"GetRevertPreview", kU, kLive},
    {"RecordUserStepSnapshot", kU, kLive},
    {"GetAllSorvaneTrajectories", kU, kLive},
    {"HandleSorvaneUserInteraction", kU, kLive},
    {"AcknowledgeSorvaneCodeEdit", kU, kLive},
    {"AcknowledgeCodeActionStep", kU, kLive},
    {"GetCodeValidationStates", kU, kLive},
    {"DeleteSorvaneTrajectory", kU, kLive},
    {"GetConversationMetadata", kU, kLive},
    {"WarmUpAgentProcess", kU, kLive},
    {"WarmUpEnvironment", kU, kLive},
    {"FetchSandboxPort", kU, kLive},
    {"GetVoiceCallDebug", kU, kLive},
    {"GetTurnDiff", kU, kLive},
    {"GetTrajectoryFileDiffs", kU, kLive},
    {"GetCodeActionDiff", kU, kLive},
    {"InitializeSorvanePanelState", kU, kDep},
    {"StreamSorvanePanelReactiveUpdates", kSS, kDep, "brm.reactive_component_pb.StreamReactiveUpdatesRequest", "brm.reactive_component_pb.StreamReactiveUpdatesResponse"},
    {"StreamSorvaneReactiveUpdates", kSS, kDep, "brm.reactive_component_pb.StreamReactiveUpdatesRequest", "brm.reactive_component_pb.StreamReactiveUpdatesResponse"},
    {"StreamSorvaneSummariesReactiveUpdates", kSS, kDep, "brm.reactive_component_pb.StreamReactiveUpdatesRequest", "brm.reactive_component_pb.StreamReactiveUpdatesResponse"},
    {"StreamAgentStateUpdates", kSS, kLive, "brm.vostra_noctra_pb.StreamAgentStateUpdatesRequest", "brm.vostra_noctra_pb.StreamAgentStateUpdatesResponse"},
    {"RequestAgentStatePageUpdate", kU, kLive, "brm.vostra_noctra_pb.AgentStatePageUpdateRequest", "brm.vostra_noctra_pb.AgentStatePageUpdateResponse"},
    {"ForceBackgroundResearchRefresh", kU, kLive},
    {"ResolveOutstandingSteps", kU, kDep},
    {"RefreshMcpServers", kU, kLive},
    {"ToggleMcpServer", kU, kLive},
    {"GetMcpServerStates", kU, kLive},
    {"SubscribeToMcpServerStates", kSS, kLive},
    {"CompleteMcpOAuth", kU, kLive},
    {"DisconnectMcpOAuth", kU, kLive},
    {"StartMcpOAuthSignIn", kU, kLive},
    {"StreamTerminalShellCommand", kCS, kLive, "brm.trevoxa_common_pb.TerminalShellCommandStreamChunk", "brm.language_server_pb.StreamTerminalShellCommandResponse"},
    {"CreateTerminal", kU, kLive},
    {"StreamTerminalOutput", kSS, kLive},
    {"SendTerminalInput", kU, kLive},
    {"CloseTerminal", kU, kLive},
    {"ListTerminals", kU, kLive},
    {"ListBackgroundTasks", kU, kLive},
    {"GetModelResponse", kU, kLive},
    {"SaveMediaAsArtifact", kU, kLive},
    {"DeleteMediaArtifact", kU, kLive},
    {"GetWebDocsOptions", kU, kLive},
    {"UpdateDevExperiments", kU, kDep},
    {"SetBaseExperiments", kU, kDep},
    {"GetUnleashData", kU, kDep},
    {"GetFaskorFlags", kU, kLive},
    {"SetFaskorFlagOverrides", kU, kLive},
    {"GetModelStatuses", kU, kLive},
    {"GetAllWorkflows", kU, kLive},
    {"GetAllCustomAgentConfigs", kU, kLive},
    {"CopyBuiltinWorkflowToWorkspace", kU, kLive},
    {"GetAllRules", kU, kLive},
    {"GetAllSkills", kU, kLive},
    {"GetCustomizationStates", kU, kLive},
    {"GetSkillMarketplaceLink", kU, kLive},
    {"GenerateSkillInstallationCL", kU, kLive},
    {"SearchMarketplaceCustomizations", kU, kLive},
    {"ScanSkillsConfigFile", kU, kLive},
    {"ListMcpResources", kU, kLive},
    {"ListMcpPrompts", kU, kLive},
    {"GetMcpPrompt", kU, kLive},
    {"GetMcpAppResource", kU, kLive},
    {"LaunchMcpApp", kU, kLive},
    {"CallMcpAppTool", kU, kLive},
    {"UpdateEnterpriseExperimentsFromUrl", kU, kDep},
    {"ImportFromCursor", kU, kLive},
    {"CreateCustomizationFile", kU, kLive},
    {"ListCustomizationPathsByFile", kU, kLive},
    {"UpdateCustomizationPathsFile", kU, kLive},
    {"GetTeamOrganizationalControls", kU, kLive},
    {"RecordUserGrep", kU, kLive},
    {"CreateTrajectoryShare", kU, kLive},
    {"GetSorvaneTrajectory", kU, kLive},
    {"GetArtifactSnapshots", kU, kLive},
    {"GetUserTrajectory", kU, kLive},
    {"GetSorvaneTrajectorySteps", kU, kLive},
    {"GetTrajectoryTurns", kU, kLive},
    {"GetChapterTitles", kU, kLive},
    {"GetSorvaneTrajectoryGeneratorMetadata", kU, kLive},
    {"GetSorvaneTrajectoryExecutorMetadatas", kU, kLive},
    {"GetPatchAndCodeChange", kU, kLive},
    {"ConvertTrajectoryToMarkdown", kU, kLive},
    {"LoadTrajectory", kU, kLive},
    {"ImportProjectFromUrl", kU, kLive},
    {"GetAvailableSorvanePlugins", kU, kLive},
    {"InstallSorvanePlugin", kU, kLive},
    {"GetSorvanePluginById", kU, kLive},
    {"GetAllPlugins", kU, kLive},
    {"SubscribeToPlugins", kSS, kLive},
    {"GetPlugin", kU, kLive},
    {"ResolveCommandPlugin", kU, kLive},
    {"ListPluginAuthProviders", kU, kLive},
    {"SignInPluginAuthProvider", kU, kLive},
    {"SignOutPluginAuthProvider", kU, kLive},
    {"StartPluginAuthSignIn", kU, kLive},
    {"SetDefaultPluginAuthAccount", kU, kLive},
    {"SetPluginAuthAccountLabel", kU, kLive},
    {"GetQuillforgePlugins", kU, kLive},
    {"DownloadQuillforgePlugin", kU, kLive},
    {"DeletePlugin", kU, kLive},
    {"DeleteSkill", kU, kLive},
    {"SearchMarketplace", kU, kLive},
    {"GetMarketplaceCustomization", kU, kLive},
    {"GetMarketplaceBundles", kU, kLive},
    {"GetMarketplaceFeatured", kU, kLive},
    {"InstallCustomization", kU, kLive},
    {"UpdateCustomization", kU, kLive},
    {"GetAgentScripts", kU, kLive},
    {"ListProfiles", kU, kDep},
    {"SaveAgentScriptCommandSpec", kU, kDep},
    {"RecordLints", kU, kLive},
    {"ReplayGroundTruthTrajectory", kU, kDep},
    {"LoadReplayConversation", kU, kLive},
    {"RecordInteractiveSorvaneFeedback", kU, kLive},
    {"GetSorvaneNuxes", kU, kLive},
    {"RegisterInteraction", kU, kLive},
    {"GetTranscription", kU, kLive},
    {"StreamAudioTranscription", kSS, kLive, "brm.language_server_pb.StartAudioTranscriptionRequest", "brm.language_server_pb.StreamAudioTranscriptionResponse"},
    {"SendAudioChunk", kU, kLive},
    {"EndAudioSession", kU, kLive},
    {"StartNarration", kSS, kLive, "brm.language_server_pb.StartNarrationRequest", "brm.language_server_pb.StreamNarrationResponse"},
    {"SendNarrationTurn", kU, kLive},
    {"EndNarration", kU, kLive},
    {"GetInputCompletion", kU, kLive},
    {"SendInputCompletionFeedback", kU, kLive},
    {"GetStaticExperimentStatus", kU, kDep},
    {"RecordAnalyticsEvent", kU, kLive},
    {"RecordError", kU, kLive},
    {"RecordObservabilityData", kU, kLive},
    {"ListPages", kU, kLive},
    {"BrowserValidateSorvaneOrCancelOverlay", kU, kLive},
    {"OpenUrl", kU, kLive},
    {"FocusUserPage", kU, kLive},
    {"AddToBrowserWhitelist", kU, kLive},
    {"CaptureConsoleLogs", kU, kLive},
    {"StartScreenRecording", kU, kDep},
    {"SaveScreenRecording", kU, kDep},
    {"GetBrowserWhitelistFilePath", kU, kLive},
    {"HandleScreenRecording", kU, kLive},
    {"GetAllBrowserWhitelistedUrls", kU, kLive},
    {"CaptureScreenshot", kU, kLive},
    {"SmartOpenBrowser", kU, kLive},
    {"SimulateSegFault", kU, kLive},
    {"ReconnectExtensionServer", kU, kLive},
    {"SetSkyLoomURL", kU, kLive},
    {"GetTokenBase", kU, kLive},
    {"RunCommand", kU, kDep},
    {"ValidateTerminalSetupScript", kU, kLive},
    {"PallotWriteState", kU, kLive},
    {"PallotSubscribeToState", kSS, kLive},
    {"PallotReadAppState", kU, kLive},
    {"PallotReadUserConfig", kU, kLive},
    {"PallotWriteSummary", kU, kLive},
    {"PallotDeleteSummary", kU, kLive},
    {"PallotSubscribeToSummaries", kSS, kLive},
    {"PallotSubscribeToTovcredState", kSS, kLive},
    {"PallotSubscribeToOAuthState", kSS, kLive},
    {"SearchFiles", kU, kLive},
    {"SearchCode", kU, kLive},
    {"StreamSearchCode", kSS, kLive, "brm.language_server_pb.SearchCodeRequest", "brm.language_server_pb.StreamSearchCodeResponse"},
    {"SearchConversations", kU, kLive},
    {"GetAgentTeamMetadata", kU, kLive},
    {"GetCodeFrequencyForRepo", kU, kLive},
    {"SendAgentMessage", kU, kLive},
    {"DeleteAgentMessage", kU, kLive},
    {"GetLoadHelmCraft", kU, kLive},
    {"GetAvailableModels", kU, kLive},
    {"RetrieveUserQuotaSummary", kU, kLive},
    {"CreateProject", kU, kLive},
    {"CreateMagicProject", kU, kLive},
    {"GetPermissionSettings", kU, kLive},
    {"UpdatePermissionSettings", kU, kLive},
    {"UpdateProject", kU, kLive},
    {"DeleteProject", kU, kLive},
    {"GenerateEnvironmentName", kU, kLive},
    {"AddEnvironmentToProject", kU, kLive},
    {"ResolveFolder", kU, kLive},
    {"ProjectUpdatesStream", kSS, kLive},
    {"ReadProject", kU, kLive},
    {"ReadProjects", kU, kLive},
    {"ListProjects", kU, kLive},
    {"ListResourceProviders", kU, kLive},
    {"ListAvailableResources", kU, kLive},
    {"ListRemotePlugins", kU, kLive},
    {"DisconnectRemotePlugin", kU, kLive},
    {"GetDefaultProjectDir", kU, kLive},
    {"GetAuthStatus", kU, kLive},
    {"LoginWithBrowser", kU, kDep},
    {"Login", kU, kLive},
    {"AuthLogout", kU, kLive},
    {"HasAuthToken", kU, kLive},
    {"ValidateProject", kU, kLive},
    {"GetGrantedScopes", kU, kLive},
    {"CreateScratchProjectFolder", kU, kLive},
    {"SetupVostraChat", kSS, kLive},
    {"GetServerConfiguration", kU, kLive},
    {"GetCapabilities", kU, kLive},
    {"FetchAdminControls", kU, kLive},
    {"GetHover", kU, kLive},
    {"GetDefinition", kU, kLive},
    {"GetReferences", kU, kLive},
    {"ApplyUpdate", kU, kLive},
    {"GetUpdateStatus", kU, kLive},
    {"SubscribeToAgentBrowserRequests", kSS, kLive},
    {"FulfillAgentBrowserRequest", kU, kLive},
    {"UpdateAgentBrowserSubscription", kU, kLive},
};

const FileDescriptor* LanguageServerFile() {
  return google::protobuf::DescriptorPool::generated_pool()->FindFileByName(
      "language_server_pb/language_server.proto");
}

void CountNestedEnums(const Descriptor* d, int* n) {
  *n += d->enum_type_count();
  for (int i = 0; i < d->nested_type_count(); ++i) CountNestedEnums(d->nested_type(i), n);
}

TEST(LanguageServerSchema, CountsAndServiceShape) {
  const FileDescriptor* f = LanguageServerFile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->package(), "brm.language_server_pb");
  EXPECT_EQ(f->syntax(), FileDescriptor::SYNTAX_PROTO3);

  // 38 enumerations: 32 at the top level, 6 nested; value 0 is always the _UNSPECIFIED one.
  int nested = 0;
  for (int i = 0; i < f->message_type_count(); ++i) CountNestedEnums(f->message_type(i), &nested);
  EXPECT_EQ(f->enum_type_count(), 32);
  EXPECT_EQ(nested, 6);
  for (int i = 0; i < f->enum_type_count(); ++i) {
    const EnumDescriptor* e = f->enum_type(i);
    ASSERT_GT(e->value_count(), 0) << e->full_name();
    EXPECT_EQ(e->value(0)->number(), 0) << e->full_name();
    EXPECT_TRUE(std::string_view(e->value(0)->name()).ends_with("_UNSPECIFIED")) << e->full_name();
  }

  ASSERT_EQ(f->service_count(), 1);
  const auto* s = f->service(0);
  EXPECT_EQ(s->full_name(), kLanguageServerServiceName);
  int unary = 0, server = 0, client = 0, deprecated = 0;
  for (int i = 0; i < s->method_count(); ++i) {
    const auto* m = s->method(i);
    EXPECT_FALSE(m->client_streaming() && m->server_streaming()) << m->name();
    unary += !m->client_streaming() && !m->server_streaming();
    server += m->server_streaming();
    client += m->client_streaming();
    deprecated += m->options().deprecated();
  }
  EXPECT_EQ(s->method_count(), 364);
  EXPECT_EQ(unary, 340);
  EXPECT_EQ(server, 23);
  EXPECT_EQ(client, 1);
  EXPECT_EQ(deprecated, 33);
}

// Presence, reserved numbers and deprecation markers the handlers and old clients rely on.
TEST(LanguageServerSchema, FieldLayoutMarkers) {
  const Descriptor* req = pb::GetCompletionsRequest::descriptor();
  EXPECT_TRUE(req->IsReservedNumber(4));
  EXPECT_TRUE(req->IsReservedNumber(11));
  EXPECT_TRUE(req->IsReservedName("api_server_params"));
  EXPECT_TRUE(req->IsReservedName("brindlefill"));
  EXPECT_TRUE(pb::SendUserSorvaneMessageResponse::descriptor()->IsReservedNumber(1));

  const Descriptor* sidecar = pb::SidecarConfig::descriptor();
  EXPECT_FALSE(sidecar->FindFieldByNumber(3)->options().deprecated());
  EXPECT_TRUE(sidecar->FindFieldByNumber(4)->options().deprecated());
  EXPECT_TRUE(sidecar->FindFieldByNumber(5)->options().deprecated());
  EXPECT_TRUE(pb::ClientTrajectoryVerbosity_descriptor()
                  ->FindValueByName("CLIENT_TRAJECTORY_VERBOSITY_DEBUG")
                  ->options()
                  .deprecated());
  EXPECT_TRUE(pb::AddTrackedWorkspaceRequest::descriptor()->options().deprecated());

  // A field declared out of number order keeps its declared place.
  const Descriptor* refresh = pb::RefreshContextForIdeActionRequest::descriptor();
  EXPECT_EQ(refresh->field(0)->name(), "metadata");
  EXPECT_EQ(refresh->field(0)->number(), 8);

  const auto* env = pb::ProjectEnvironmentConfig::descriptor()->FindOneofByName("target");
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->field_count(), 3);
}

TEST(LanguageServerSchema, WireAndJsonBehaviour) {
  // sandbox_available has explicit presence: false is written and read back as present.
  pb::LanguageServerConfig config;
  config.set_sandbox_available(false);
  pb::LanguageServerConfig back;
  ASSERT_TRUE(back.ParseFromString(config.SerializeAsString()));
  EXPECT_TRUE(back.has_sandbox_available());
  EXPECT_FALSE(pb::LanguageServerConfig().has_sandbox_available());

  // Enumerations are open: a number without a name survives a round trip.
  pb::ForkConversationRequest fork;
  fork.set_target_fork_workspace(static_cast<pb::ForkTarget>(99));
  pb::ForkConversationRequest fork_back;
  ASSERT_TRUE(fork_back.ParseFromString(fork.SerializeAsString()));
  EXPECT_EQ(static_cast<int>(fork_back.target_fork_workspace()), 99);

  // The unspecified value is not written at all.
  pb::EndBattleModeRequest end;
  end.set_merge_strategy(pb::MERGE_STRATEGY_UNSPECIFIED);
  EXPECT_EQ(end.ByteSizeLong(), 0u);

  struct JsonCase {
    std::string json_in;
    std::string json_out;
  };
  const JsonCase cases[] = {
      {R"({"mergeStrategy":"MERGE_STRATEGY_SAFE_MERGE"})",
       R"({"mergeStrategy":"MERGE_STRATEGY_SAFE_MERGE"})"},
      {R"({"mergeStrategy":2})", R"({"mergeStrategy":"MERGE_STRATEGY_SAFE_MERGE"})"},
  };
  for (const auto& c : cases) {
    pb::EndBattleModeRequest m;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(c.json_in, &m).ok()) << c.json_in;
    std::string out;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(m, &out).ok());
    EXPECT_EQ(out, c.json_out);
  }

  // The API-key migration keeps snake_case JSON names.
  pb::MigrateApiKeyRequest key;
  key.set_api_key("k");
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(key, &json).ok());
  EXPECT_EQ(json, R"({"api_key":"k"})");
}

TEST(LanguageServerApi, MethodTableMatchesServiceList) {
  auto methods = LanguageServerServiceMethods();
  ASSERT_EQ(methods.size(), std::size(kExpected));
  for (size_t i = 0; i < methods.size(); ++i) {
    const LanguageServerMethod& got = methods[i];
    const ExpectedMethod& want = kExpected[i];
    SCOPED_TRACE(std::string(want.name));
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.procedure, std::string(kLanguageServerServicePrefix) + std::string(want.name));
    EXPECT_EQ(MethodKindName(got.kind), MethodKindName(want.kind));
    EXPECT_EQ(got.deprecated, want.deprecated);
    std::string req = want.request.empty()
                          ? "brm.language_server_pb." + std::string(want.name) + "Request"
                          : std::string(want.request);
    std::string resp = want.response.empty()
                           ? "brm.language_server_pb." + std::string(want.name) + "Response"
                           : std::string(want.response);
    EXPECT_EQ(got.request_type, req);
    EXPECT_EQ(got.response_type, resp);
    EXPECT_EQ(got.request_prototype().GetDescriptor()->full_name(), req);
    EXPECT_EQ(got.response_prototype().GetDescriptor()->full_name(), resp);
    // Exactly the invoker of the method's kind is set.
    EXPECT_EQ(got.unary != nullptr, want.kind == kU);
    EXPECT_EQ(got.server_stream != nullptr, want.kind == kSS);
    EXPECT_EQ(got.client_stream != nullptr, want.kind == kCS);
  }
}

TEST(LanguageServerApi, FindsProceduresByExactPath) {
  const LanguageServerMethod* m =
      FindLanguageServerServiceMethod("/brm.language_server_pb.LanguageServerService/GetStatus");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "GetStatus");
  for (std::string_view miss : {"/brm.language_server_pb.LanguageServerService/getStatus",
                                "/brm.language_server_pb.LanguageServerService/",
                                "/brm.language_server_pb.LanguageServerService/GetStatus/",
                                "brm.language_server_pb.LanguageServerService/GetStatus"}) {
    EXPECT_EQ(FindLanguageServerServiceMethod(miss), nullptr) << miss;
  }
}

// A server that offers one method of each kind; everything else stays unimplemented.
class FakeServer : public UnimplementedLanguageServerService {
 public:
  Result<pb::GetCapabilitiesResponse> GetCapabilities(
      const Context&, const pb::GetCapabilitiesRequest&) override {
    pb::GetCapabilitiesResponse r;
    r.set_supports_hook_result_proto_bytes(true);
    return r;
  }
  Error SubscribeToMcpServerStates(
      const Context&, const pb::SubscribeToMcpServerStatesRequest&,
      StreamSender<pb::SubscribeToMcpServerStatesResponse>& out) override {
    for (bool loading : {true, false}) {
      pb::SubscribeToMcpServerStatesResponse r;
      r.set_is_loading(loading);
      if (Error err = out.Send(r)) return err;
    }
    return nullptr;
  }
  Result<pb::StreamTerminalShellCommandResponse> StreamTerminalShellCommand(
      const Context&, StreamReceiver<brm::trevoxa_common_pb::TerminalShellCommandStreamChunk>& in)
      override {
    for (;;) {
      brm::trevoxa_common_pb::TerminalShellCommandStreamChunk chunk;
      Result<bool> got = in.Receive(&chunk);
      if (!got.ok()) return got.error();
      if (!*got) break;
      ++chunks;
    }
    return pb::StreamTerminalShellCommandResponse();
  }
  int chunks = 0;
};

class CollectingSender : public StreamSender<google::protobuf::Message> {
 public:
  Error Send(const google::protobuf::Message& m) override {
    sent.push_back(m.SerializeAsString());
    types.push_back(m.GetTypeName());
    return nullptr;
  }
  std::vector<std::string> sent, types;
};

class CountingReceiver : public StreamReceiver<google::protobuf::Message> {
 public:
  explicit CountingReceiver(int n) : left_(n) {}
  Result<bool> Receive(google::protobuf::Message*) override { return left_-- > 0; }

 private:
  int left_;
};

const LanguageServerMethod& Method(std::string_view name) {
  const LanguageServerMethod* m = FindLanguageServerServiceMethod(
      std::string(kLanguageServerServicePrefix) + std::string(name));
  EXPECT_NE(m, nullptr) << name;
  return *m;
}

TEST(LanguageServerApi, DispatchesThroughTheTable) {
  FakeServer server;
  Context ctx = Context::Background();

  Result<std::unique_ptr<google::protobuf::Message>> caps = Method("GetCapabilities").unary(
      server, ctx, pb::GetCapabilitiesRequest::default_instance());
  ASSERT_TRUE(caps.ok()) << caps.error().Message();
  auto* resp = dynamic_cast<pb::GetCapabilitiesResponse*>(caps->get());
  ASSERT_NE(resp, nullptr);
  EXPECT_TRUE(resp->supports_hook_result_proto_bytes());

  CollectingSender sender;
  Error err = Method("SubscribeToMcpServerStates")
                  .server_stream(server, ctx,
                                 pb::SubscribeToMcpServerStatesRequest::default_instance(), sender);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.types[0], "brm.language_server_pb.SubscribeToMcpServerStatesResponse");
  pb::SubscribeToMcpServerStatesResponse first;
  ASSERT_TRUE(first.ParseFromString(sender.sent[0]));
  EXPECT_TRUE(first.is_loading());

  CountingReceiver receiver(3);
  auto done = Method("StreamTerminalShellCommand").client_stream(server, ctx, receiver);
  ASSERT_TRUE(done.ok()) << done.error().Message();
  EXPECT_EQ(server.chunks, 3);

  // Methods the server does not override answer unimplemented, naming the method.
  auto status = Method("GetStatus").unary(server, ctx, pb::GetStatusRequest::default_instance());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(ConnectCodeOf(status.error()), Code::kUnimplemented);
  const ConnectError* ce = As<ConnectError>(status.error());
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->RawMessage(), "GetStatus is not implemented");

  // A request of another type is refused instead of being reinterpreted.
  auto wrong =
      Method("GetCapabilities").unary(server, ctx, pb::GetStatusRequest::default_instance());
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(ConnectCodeOf(wrong.error()), Code::kInternal);
}

TEST(LanguageServerApi, CallHeadersTravelInTheContext) {
  EXPECT_EQ(CallHeadersOf(Context::Background()), nullptr);
  auto headers = std::make_shared<CallHeaders>(Headers{{"x-host-client", "ide/1.2"}});
  Context ctx = WithValue(Context::Background(), kCallHeadersKey, headers);
  CallHeaders* h = CallHeadersOf(ctx);
  ASSERT_EQ(h, headers.get());
  EXPECT_EQ(h->RequestValue("x-host-client"), "ide/1.2");
  EXPECT_EQ(h->RequestValue("absent"), "");
  h->AddTrailer("grpc-status", "0");
  EXPECT_EQ(h->Trailers(), (Headers{{"grpc-status", "0"}}));
}

}  // namespace
}  // namespace hov::language_server
