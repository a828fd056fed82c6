#include "noctra/utils/scrub/scrub.h"

#include <gtest/gtest.h>

#include "hooks_pb/hooks.pb.h"

namespace hov::noctra::utils {
namespace {

TEST(ScrubInternalFieldsTest, ClearsMarkedFieldsAndKeepsArgument) {
  brm::hooks_pb::HookArgs args;
  args.mutable_common()->set_execution_id("exec");
  args.mutable_common()->set_conversation_id("conv");
  auto* post = args.mutable_post_tool_hook_args();
  post->set_result("secret");
  post->set_error("boom");
  post->set_step_idx(3);
  post->mutable_tool_call();

  brm::hooks_pb::HookArgs out = ScrubInternalFields(args);
  EXPECT_EQ(out.common().execution_id(), "");
  EXPECT_EQ(out.common().conversation_id(), "conv");
  EXPECT_EQ(out.post_tool_hook_args().result(), "");
  EXPECT_EQ(out.post_tool_hook_args().error(), "boom");
  EXPECT_EQ(out.post_tool_hook_args().step_idx(), 3);
  EXPECT_TRUE(out.post_tool_hook_args().has_tool_call());
  // The caller's message is untouched.
  EXPECT_EQ(args.common().execution_id(), "exec");
  EXPECT_EQ(args.post_tool_hook_args().result(), "secret");

  EXPECT_EQ(ScrubInternalFields<brm::hooks_pb::HookArgs>(nullptr), nullptr);
}

TEST(ScrubInternalFieldsTest, ListElementsAndOneofs) {
  brm::hooks_pb::PostInvocationHookResult r;
  auto* s1 = r.add_inject_steps();
  s1->mutable_checkpoint()->set_session_summary("x");  // internal one-of member
  s1->set_model_api_content_id("id");
  auto* s2 = r.add_inject_steps();
  s2->mutable_error_message()->set_model_message("m");  // internal field one level down
  s2->mutable_error_message();
  auto* s3 = r.add_inject_steps();
  s3->set_user_message("hi");

  scrubMessage(&r);
  EXPECT_EQ(r.inject_steps(0).step_case(), brm::hooks_pb::HookInjectedStep::STEP_NOT_SET);
  EXPECT_EQ(r.inject_steps(0).model_api_content_id(), "");
  EXPECT_TRUE(r.inject_steps(1).has_error_message());
  EXPECT_EQ(r.inject_steps(1).error_message().model_message(), "");
  EXPECT_EQ(r.inject_steps(2).user_message(), "hi");

  brm::hooks_pb::PostInvocationHookResult unset;
  unset.set_termination_behavior("t");
  std::string before = unset.SerializeAsString();
  scrubMessage(&unset);
  EXPECT_EQ(unset.SerializeAsString(), before);
}

TEST(GetInternalFieldsJSONNamesTest, HookArgs) {
  brm::hooks_pb::HookArgs args;
  EXPECT_EQ(GetInternalFieldsJSONNames(&args),
            (std::vector<std::string>{"executionId", "isBattleMode", "agentName",
                                      "parentConversationId", "callerContext",
                                      "rootConversationId", "result", "modelOutput",
                                      "modelThinking", "finalModelOutput"}));
  EXPECT_TRUE(GetInternalFieldsJSONNames(nullptr).empty());
  // The repeated element type contributes once.
  brm::hooks_pb::PostInvocationHookResult r;
  EXPECT_EQ(GetInternalFieldsJSONNames(&r),
            (std::vector<std::string>{"toolCall", "renderInfo", "modelMessage", "hookUserMessage",
                                      "hookEphemeralMessage", "checkpoint", "modelApiContentId"}));
}

}  // namespace
}  // namespace hov::noctra::utils
