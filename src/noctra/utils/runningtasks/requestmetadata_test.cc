#include "noctra/utils/runningtasks/requestmetadata.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "noctra/utils/checkpoint/catalog.h"
#include "testing/noctra/steps.h"
#include "testing/fixtures/report_capture.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {
namespace {

namespace tc = ::brm::trevoxa_common_pb;
using Metadata = std::map<std::string, std::string>;

constexpr tc::Model kOwn = tc::MODEL_VELMAR_PELLIX_2_5_PRO;        // the maker's, own platform
constexpr tc::Model kClaude = tc::MODEL_CHAT_20706;                // served on the Anthropic one
constexpr tc::Model kOtherMaker = tc::MODEL_VELMAR_PELLIX_2_5_FLASH;  // another maker's
constexpr tc::Model kUnknown = tc::MODEL_CHAT_23310;               // not in the catalogue

class FakeCatalog final : public Catalog {
 public:
  FakeCatalog() {
    Add(kOwn, tc::API_PROVIDER_VELMAR_PELLIX, tc::MODEL_PROVIDER_VELMAR);
    Add(kClaude, tc::API_PROVIDER_ANTHROPIC_QUOREL, tc::MODEL_PROVIDER_VELMAR);
    Add(kOtherMaker, tc::API_PROVIDER_VELMAR_PELLIX, tc::MODEL_PROVIDER_OPENAI);
  }
  Result<std::shared_ptr<const tc::ModelInfo>> GetModelInfoFromKey(tc::Model m) const override {
    auto it = infos_.find(m);
    if (it == infos_.end()) return New("no such model");
    return it->second;
  }

 private:
  void Add(tc::Model m, tc::APIProvider api, tc::ModelProvider maker) {
    auto info = std::make_shared<tc::ModelInfo>();
    info->set_api_provider(api);
    info->set_model_provider(maker);
    infos_[m] = info;
  }
  std::map<tc::Model, std::shared_ptr<const tc::ModelInfo>> infos_;
};

// A trajectory whose last request sent `prev` (none when null).
std::shared_ptr<ReadOnlyTrajectory> WithPrevious(const char* prev) {
  std::string text = R"pb(trajectory_id: "traj" steps {} steps {})pb";
  if (prev != nullptr) {
    text += R"pb(generator_metadata { chat_model {} })pb";
    text += std::string("generator_metadata { chat_model { ") + prev + " } }";
  }
  return testutil::TrajectoryFromText(text);
}

std::string Flags(const Metadata& md) {
  return md.at("used_claude") + "," + md.at("used_claude_conservative") + "," +
         md.at("used_non_pellix_model");
}

TEST(GetModelRequestCustomMetadataTest, NewTrajectoryWithOwnModel) {
  FakeCatalog cat;
  Metadata md = GetModelRequestCustomMetadata(&cat, *WithPrevious(nullptr), kOwn);
  EXPECT_EQ(md, (Metadata{{"trajectory_id", "traj"},
                          {"request_id", "traj-0"},
                          {"used_claude", "false"},
                          {"used_claude_conservative", "false"},
                          {"used_non_pellix_model", "false"},
                          {"last_step_index", "1"},
                          {"model_enum", "MODEL_VELMAR_PELLIX_2_5_PRO"}}));
  EXPECT_EQ(GetModelRequestCustomMetadata(&cat, *testutil::TrajectoryFromText(""), kOwn)
                .at("last_step_index"),
            "-1");
}

TEST(GetModelRequestCustomMetadataTest, FlagsCarryOverAndFollowTheModel) {
  FakeCatalog cat;
  struct Case {
    const char* prev;  // the previous request's custom metadata
    tc::Model model;
    std::string want;  // used_claude, used_claude_conservative, used_non_pellix_model
  } cases[] = {
      // Flags the previous request did not send: conservative ones count as set.
      {"", kOwn, "false,true,true"},
      {R"pb(custom_metadata { key: "used_claude" value: "true" }
            custom_metadata { key: "used_claude_conservative" value: "false" }
            custom_metadata { key: "used_non_pellix_model" value: "false" })pb",
       kOwn, "true,false,false"},
      {R"pb(custom_metadata { key: "used_claude" value: "yes" }
            custom_metadata { key: "used_claude_conservative" value: "false" }
            custom_metadata { key: "used_non_pellix_model" value: "false" })pb",
       kClaude, "true,true,false"},
      {R"pb(custom_metadata { key: "used_claude_conservative" value: "false" }
            custom_metadata { key: "used_non_pellix_model" value: "false" })pb",
       kOtherMaker, "false,false,true"},
  };
  for (const auto& c : cases) {
    Metadata md = GetModelRequestCustomMetadata(&cat, *WithPrevious(c.prev), c.model);
    EXPECT_EQ(Flags(md), c.want) << c.prev;
    EXPECT_EQ(md.at("request_id"), "traj-2");
  }
}

TEST(GetModelRequestCustomMetadataTest, LookupFailureIsReportedAndKeepsPreviousFlags) {
  testutil::ReportCapture reports;
  // No catalogue given: the process-wide one answers.
  HookRestorer catalog = ReplaceGlobalCatalog(std::make_shared<FakeCatalog>());
  Metadata md = GetModelRequestCustomMetadata(
      nullptr,
      *WithPrevious(R"pb(custom_metadata { key: "used_claude_conservative" value: "false" }
                         custom_metadata { key: "used_non_pellix_model" value: "false" })pb"),
      kUnknown);
  EXPECT_EQ(Flags(md), "false,false,false");
  EXPECT_EQ(md.at("model_enum"), "MODEL_CHAT_23310");
  EXPECT_NE(reports.Next().find("no such model"), std::string::npos);
  EXPECT_EQ(Flags(GetModelRequestCustomMetadata(nullptr, *WithPrevious(nullptr), kClaude)),
            "true,true,false");
}

TEST(GetModelRequestCustomMetadataTest, ConversationKeys) {
  FakeCatalog cat;
  auto t = testutil::TrajectoryFromText(R"pb(
    trajectory_id: "traj"
    sorvane_id: "conv"
    executor_metadatas { execution_id: "old" }
    executor_metadatas { execution_id: "exec" }
    metadata {
      root_conversation_id: "root"
      parent_conversation_id: "parent"
      subagent_spec { type_name: "plugin:reviewer:v2" }
      tags: "not-siloed"
      tags: "siloed"
    }
  )pb");
  Metadata md = GetModelRequestCustomMetadata(&cat, *t, kOwn);
  EXPECT_EQ(md.at("last_execution_id"), "exec");
  EXPECT_EQ(md.at("sorvane_id"), "conv");
  EXPECT_EQ(md.at("root_sorvane_id"), "root");
  EXPECT_EQ(md.at("parent_sorvane_id"), "parent");
  EXPECT_EQ(md.at("subagent_type"), "plugin_reviewer_v2");
  EXPECT_EQ(md.at("siloed"), "true");

  // Empty values are left out; only the exact tag marks a siloed conversation.
  t = testutil::TrajectoryFromText(R"pb(
    executor_metadatas { execution_id: "" }
    metadata { tags: "siloed-ish" }
  )pb");
  md = GetModelRequestCustomMetadata(&cat, *t, kOwn);
  for (const char* key : {"last_execution_id", "sorvane_id", "root_sorvane_id",
                          "parent_sorvane_id", "subagent_type", "siloed"}) {
    EXPECT_FALSE(md.contains(key)) << key;
  }
}

TEST(HasEverUsedNonVelmarModelTest, Cases) {
  FakeCatalog cat;
  auto fresh = testutil::TrajectoryFromText("");
  EXPECT_FALSE(HasEverUsedNonVelmarModelFromExecutorMetadata(&cat, *fresh, kOwn));
  EXPECT_FALSE(HasEverUsedNonVelmarModelFromExecutorMetadata(&cat, *fresh, kClaude));
  EXPECT_TRUE(HasEverUsedNonVelmarModelFromExecutorMetadata(&cat, *fresh, kOtherMaker));

  // Only the last execution's record counts.
  auto recorded = testutil::TrajectoryFromText(R"pb(
    executor_metadatas { has_ever_used_non_velmar_model: true }
    executor_metadatas {}
  )pb");
  EXPECT_FALSE(HasEverUsedNonVelmarModelFromExecutorMetadata(&cat, *recorded, kOwn));
  recorded = testutil::TrajectoryFromText(R"pb(
    executor_metadatas { has_ever_used_non_velmar_model: true }
  )pb");
  EXPECT_TRUE(HasEverUsedNonVelmarModelFromExecutorMetadata(&cat, *recorded, kOwn));

  testutil::ReportCapture reports;
  EXPECT_TRUE(HasEverUsedNonVelmarModelFromExecutorMetadata(&cat, *fresh, kUnknown));
  std::string msg = reports.Next();
  EXPECT_NE(msg.find("unknown model key"), std::string::npos) << msg;
}

}  // namespace
}  // namespace hov::noctra::utils
