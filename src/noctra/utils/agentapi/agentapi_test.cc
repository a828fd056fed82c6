#include "noctra/utils/agentapi/agentapi.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/fixtures/temp_dir.h"

#include "fs/local/local.h"
#include "noctra_pb/noctra.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {
namespace {

using brm::trevoxa_common_pb::SorvaneCommandsAutoExecution;

TEST(ParseCommandExecutionPolicyTest, Table) {
  struct Case {
    const char* text;
    SorvaneCommandsAutoExecution want;
    bool ok;
  } cases[] = {
      {"", brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_UNSPECIFIED, true},
      {"off", brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_OFF, true},
      {"AUTO", brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_AUTO, true},
      {" Eager ", brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_EAGER, true},
      {"Sandbox", brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_PROCEED_IN_SANDBOX,
       true},
      {"on", brm::trevoxa_common_pb::SORVANE_COMMANDS_AUTO_EXECUTION_UNSPECIFIED, false},
  };
  for (const auto& c : cases) {
    auto r = ParseCommandExecutionPolicy(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) EXPECT_EQ(*r, c.want) << c.text;
  }
  EXPECT_EQ(ParseCommandExecutionPolicy(" on ").error().Message(),
            "invalid command execution policy: \" on \"");
}

TEST(GetGRPCMaxMessageSizeTest, Env) {
  struct Case {
    const char* value;
    int64_t want;
  } cases[] = {{"1048576", 1048576}, {"0", 67108864},   {"-5", 67108864},
               {"1e6", 67108864},    {"10MB", 67108864}, {"", 67108864}};
  for (const auto& c : cases) {
    setenv("VOSTRA_GRPC_MAX_MESSAGE_SIZE", c.value, 1);
    EXPECT_EQ(GetGRPCMaxMessageSize(), c.want) << c.value;
  }
  unsetenv("VOSTRA_GRPC_MAX_MESSAGE_SIZE");
  EXPECT_EQ(GetGRPCMaxMessageSize(), 67108864);
}

TEST(SanitizeSourceMetadataTest, DropsThinkingSignatureFromCopy) {
  auto md = std::make_shared<brm::noctra_pb::SourceMetadata>();
  md->mutable_tool()->mutable_tool_call()->set_thinking_signature("sig");
  md->mutable_tool()->set_conversation_id("c");
  auto clean = SanitizeSourceMetadata(md);
  EXPECT_EQ(clean->tool().tool_call().thinking_signature(), "");
  EXPECT_EQ(clean->tool().conversation_id(), "c");
  EXPECT_EQ(md->tool().tool_call().thinking_signature(), "sig");
  auto plain = std::make_shared<const brm::noctra_pb::SourceMetadata>();
  EXPECT_EQ(SanitizeSourceMetadata(plain), plain);
}

class InjectionTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("HOME", dir_.c_str(), 1); }
  testutil::TempDir tmp_{"agentapi_home"};
  std::filesystem::path dir_ = tmp_.path();
};

TEST_F(InjectionTest, WritesScriptAndEnvironment) {
  auto fs = fs::local::NewFS();
  unsetenv("PATH");
  auto env = GetAgentAPIShellInjection(Context::Background(), fs, "127.0.0.1:1", "tok", nullptr,
                                       "", "run_command");
  ASSERT_TRUE(env.ok()) << env.error().Message();
  std::vector<std::string> keys;
  for (const auto& [k, v] : *env) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"HOVERMANTLE_AGENTAPI_EXE", "HOVERMANTLE_APP_DATA_DIR",
                                            "HOVERMANTLE_CSRF_TOKEN", "HOVERMANTLE_LS_ADDRESS",
                                            "HOVERMANTLE_LS_VERSION", "PATH"}));
  const std::string bin = env->at("PATH");  // no trailing colon without a PATH of our own
  EXPECT_EQ(bin, env->at("HOVERMANTLE_APP_DATA_DIR") + "/bin");
  std::ifstream f(bin + "/agentapi");
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "#!/bin/sh\nexec \"" + env->at("HOVERMANTLE_AGENTAPI_EXE") +
                          "\" agentapi \"$@\"\n");
  EXPECT_EQ(std::filesystem::status(bin + "/agentapi").permissions() &
                std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);

  brm::noctra_pb::SourceMetadata md;
  md.mutable_tool()->mutable_tool_call()->set_thinking_signature("sig");
  md.mutable_tool()->set_conversation_id("c");
  setenv("PATH", "/usr/bin", 1);
  auto with = GetAgentAPIShellInjection(Context::Background(), fs, "a", "t", &md, "p", "sidecar");
  ASSERT_TRUE(with.ok());
  EXPECT_EQ(with->at("PATH"), bin + ":/usr/bin");
  EXPECT_EQ(with->at("HOVERMANTLE_PROJECT_ID"), "p");
  EXPECT_EQ(with->at("HOVERMANTLE_SOURCE_METADATA").find("sig"), std::string::npos);
  EXPECT_NE(with->at("HOVERMANTLE_SOURCE_METADATA").find("\"conversationId\":\"c\""),
            std::string::npos);
  EXPECT_EQ(md.tool().tool_call().thinking_signature(), "sig");
}

TEST_F(InjectionTest, WrongPrincipalWritesNothing) {
  auto env = GetAgentAPIShellInjection(Context::Background(), fs::local::NewFS(), "a", "t",
                                       nullptr, "", "other");
  ASSERT_FALSE(env.ok());
  EXPECT_EQ(env.error().Message(), "invalid agentapi principal: \"other\"");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace hov::noctra::utils
