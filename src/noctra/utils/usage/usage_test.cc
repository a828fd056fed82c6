#include "noctra/utils/usage/usage.h"

#include <string>
#include <vector>

#include "chat_pb/chat.pb.h"
#include "google/protobuf/util/message_differencer.h"
#include "gtest/gtest.h"
#include "testing/fixtures/report_capture.h"
#include "testing/noctra/steps.h"
#include "noctra_pb/noctra.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "utils/errorreport/errorreport.h"
#include "vostra_noctra_pb/vostra_noctra.pb.h"

namespace hov::noctra::utils {
namespace {

namespace pb = ::brm::noctra_pb;
namespace tc = ::brm::trevoxa_common_pb;
namespace vn = ::brm::vostra_noctra_pb;
using testutil::ParseText;
using testutil::TrajectoryFromText;

void ExpectProtoEq(const google::protobuf::Message& got, const std::string& want_text) {
  auto want = std::unique_ptr<google::protobuf::Message>(got.New());
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(want_text, want.get()));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(got, *want))
      << "got:\n" << got.DebugString() << "want:\n" << want->DebugString();
}

TEST(CombineUsageStatsTest, AddsCountsAndMergesModalitiesInModalityOrder) {
  auto a = ParseText<tc::ModelUsageStats>(R"pb(
    model: MODEL_PLACEHOLDER_M50 input_tokens: 10 output_tokens: 1 thinking_output_tokens: 2
    response_output_tokens: 3 cache_write_tokens: 4 cache_read_tokens: 5
    api_provider: API_PROVIDER_ANTHROPIC_QUOREL message_id: "ma" service_tier: "tier-a"
    prompt_tokens_details { modality: TEXT token_count: 10 }
    prompt_tokens_details { modality: IMAGE token_count: 5 }
  )pb");
  auto b = ParseText<tc::ModelUsageStats>(R"pb(
    input_tokens: 1 output_tokens: 1 thinking_output_tokens: 1 response_output_tokens: 1
    cache_write_tokens: 1 cache_read_tokens: 1 message_id: "mb" service_tier: "tier-b"
    prompt_tokens_details { modality: AUDIO token_count: 1 }
    prompt_tokens_details { modality: TEXT token_count: 3 }
    cache_tokens_details { token_count: 7 }
    cache_tokens_details { modality: MODALITY_UNSPECIFIED token_count: 1 }
  )pb");
  auto got = CombineUsageStats(&a, &b);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ExpectProtoEq(**got, R"pb(
    model: MODEL_PLACEHOLDER_M50 input_tokens: 11 output_tokens: 2 thinking_output_tokens: 3
    response_output_tokens: 4 cache_write_tokens: 5 cache_read_tokens: 6
    api_provider: API_PROVIDER_ANTHROPIC_QUOREL message_id: "ma" service_tier: "tier-a"
    prompt_tokens_details { modality: TEXT token_count: 13 }
    prompt_tokens_details { modality: IMAGE token_count: 5 }
    prompt_tokens_details { modality: AUDIO token_count: 1 }
    cache_tokens_details { modality: MODALITY_UNSPECIFIED token_count: 8 }
  )pb");
  // The inputs are left alone.
  EXPECT_EQ(a.input_tokens(), 10u);
  EXPECT_EQ(a.prompt_tokens_details_size(), 2);
}

TEST(CombineUsageStatsTest, ModelsAndNulls) {
  auto x = ParseText<tc::ModelUsageStats>("model: MODEL_PLACEHOLDER_M50 input_tokens: 2");
  auto y = ParseText<tc::ModelUsageStats>(
      "model: MODEL_VELMAR_PELLIX_TRAINING_POLICY input_tokens: 3");
  auto unspecified = ParseText<tc::ModelUsageStats>("input_tokens: 5");

  auto got = CombineUsageStats(&unspecified, &x);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)->model(), tc::MODEL_PLACEHOLDER_M50);
  EXPECT_EQ((*got)->input_tokens(), 7u);

  auto bad = CombineUsageStats(&x, &y);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(),
            "cannot combine usage stats for different models: MODEL_PLACEHOLDER_M50 and "
            "MODEL_VELMAR_PELLIX_TRAINING_POLICY");

  // One side null: a copy of the other, never the argument itself.
  using Pair = std::pair<const tc::ModelUsageStats*, const tc::ModelUsageStats*>;
  for (auto [l, r] : {Pair{&x, nullptr}, Pair{nullptr, &x}}) {
    auto c = CombineUsageStats(l, r);
    ASSERT_TRUE(c.ok());
    ASSERT_NE(*c, nullptr);
    EXPECT_NE(c->get(), &x);
    EXPECT_EQ((*c)->input_tokens(), 2u);
  }
  auto none = CombineUsageStats(nullptr, nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, nullptr);
}

// Generator metadata of one invocation that consumed `amount` credits over the given steps.
std::string Invocation(const std::string& steps, int amount) {
  std::string credits =
      amount == 0 ? ""
                  : "consumed_credits { credit_type: Z9_AI credit_amount: " +
                        std::to_string(amount) + " }";
  return "generator_metadata { " + steps + " chat_model { " + credits + " } }";
}

TEST(CreditUsageTest, ComputeTakesInvocationsWithCreditsAndSteps) {
  EXPECT_EQ(ComputeCreditUsageSummary(nullptr), nullptr);
  EXPECT_EQ(ComputeCreditUsageSummary(TrajectoryFromText(Invocation("step_indices: 1", 0)).get()),
            nullptr);

  auto t = TrajectoryFromText(Invocation("step_indices: 1 step_indices: 2 step_indices: 4", 3) +
                              Invocation("", 9) +  // credits without steps: no entry
                              "generator_metadata { step_indices: 5 }" +  // no chat-model part
                              Invocation("step_indices: 6", 2));
  auto s = ComputeCreditUsageSummary(t.get());
  ASSERT_NE(s, nullptr);
  ExpectProtoEq(*s, R"pb(
    consumed_credits {
      credits { credit_type: Z9_AI credit_amount: 3 } first_step_index: 1 last_step_index: 4
    }
    consumed_credits {
      credits { credit_type: Z9_AI credit_amount: 2 } first_step_index: 6 last_step_index: 6
    }
  )pb");
}

GeneratorMetadataPtr Gm(const std::string& steps, int amount) {
  auto t = ParseText<pellix_coder::Trajectory>(Invocation(steps, amount));
  return std::make_shared<const pb::NoctraStepGeneratorMetadata>(t.generator_metadata(0));
}

TEST(CreditUsageTest, UpdateReplacesMatchingEntryAndMovesItLast) {
  auto current = ParseText<vn::CreditUsageSummary>(R"pb(
    consumed_credits { credits { credit_amount: 1 } first_step_index: 1 last_step_index: 2 }
    consumed_credits { credits { credit_amount: 5 } first_step_index: 3 last_step_index: 3 }
  )pb");
  absl::flat_hash_map<int, GeneratorMetadataPtr> known = {
      {0, Gm("step_indices: 1 step_indices: 2", 1)}};
  std::vector<int> changed = {0};
  std::vector<GeneratorMetadataPtr> now = {Gm("step_indices: 1 step_indices: 2", 4)};
  auto s = UpdateCreditUsageSummary(&current, &known, changed, now);
  ASSERT_NE(s, nullptr);
  ExpectProtoEq(*s, R"pb(
    consumed_credits { credits { credit_amount: 5 } first_step_index: 3 last_step_index: 3 }
    consumed_credits {
      credits { credit_type: Z9_AI credit_amount: 4 } first_step_index: 1 last_step_index: 2
    }
  )pb");
  EXPECT_EQ(current.consumed_credits_size(), 2);  // the current summary is not changed

  // A new invocation without a previous one is appended; a null summary starts empty.
  auto fresh = UpdateCreditUsageSummary(nullptr, nullptr, changed, now);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->consumed_credits_size(), 1);
}

TEST(CreditUsageTest, UpdateRemovingTheLastEntryGivesNull) {
  auto current = ParseText<vn::CreditUsageSummary>(
      "consumed_credits { credits { credit_amount: 1 } first_step_index: 7 last_step_index: 8 }");
  absl::flat_hash_map<int, GeneratorMetadataPtr> known = {
      {2, Gm("step_indices: 7 step_indices: 8", 1)}};
  std::vector<int> changed = {2};
  std::vector<GeneratorMetadataPtr> now = {Gm("step_indices: 7 step_indices: 8", 0)};
  EXPECT_EQ(UpdateCreditUsageSummary(&current, &known, changed, now), nullptr);
  // Nothing known at that index: nothing removed.
  EXPECT_NE(UpdateCreditUsageSummary(&current, nullptr, changed, now), nullptr);
}

TEST(StripTrailingModelMessagesTest, DropsTrailingModelTurnsAndReportsOnce) {
  testutil::ReportCapture sink;
  auto msg = [](tc::ChatMessageSource src, const char* text) {
    brm::chat_pb::ChatMessagePrompt m;
    m.set_source(src);
    m.set_prompt(text);
    return m;
  };
  const auto kUser = tc::CHAT_MESSAGE_SOURCE_USER;
  const auto kModel = tc::CHAT_MESSAGE_SOURCE_SYSTEM;
  std::vector<brm::chat_pb::ChatMessagePrompt> ends_on_user = {msg(kModel, "m"), msg(kUser, "u")};
  auto same = StripTrailingModelMessages(Context::Background(), ends_on_user);
  EXPECT_EQ(same.data(), ends_on_user.data());
  EXPECT_EQ(same.size(), 2u);

  std::vector<brm::chat_pb::ChatMessagePrompt> req = {msg(kUser, "u"), msg(kModel, "a"),
                                                      msg(kUser, "u2"), msg(kModel, "b"),
                                                      msg(kModel, "c")};
  auto kept = StripTrailingModelMessages(Context::Background(), req);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.back().prompt(), "u2");
  // The unchanged request above reported nothing, so this is the first report.
  EXPECT_NE(sink.Next().find(
                "stripped 2 trailing model message(s): request would have ended on a model turn"),
            std::string::npos);

  std::vector<brm::chat_pb::ChatMessagePrompt> only_model = {msg(kModel, "a")};
  EXPECT_TRUE(StripTrailingModelMessages(Context::Background(), only_model).empty());
  EXPECT_NE(sink.Next().find("stripped 1 "), std::string::npos);
}

}  // namespace
}  // namespace hov::noctra::utils
