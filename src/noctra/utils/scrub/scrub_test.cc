#include "noctra/utils/scrub/scrub.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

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

  ScrubMessage(&r);
  EXPECT_EQ(r.inject_steps(0).step_case(), brm::hooks_pb::HookInjectedStep::STEP_NOT_SET);
  EXPECT_EQ(r.inject_steps(0).model_api_content_id(), "");
  EXPECT_TRUE(r.inject_steps(1).has_error_message());
  EXPECT_EQ(r.inject_steps(1).error_message().model_message(), "");
  EXPECT_EQ(r.inject_steps(2).user_message(), "hi");

  brm::hooks_pb::PostInvocationHookResult unset;
  unset.set_termination_behavior("t");
  std::string before = unset.SerializeAsString();
  ScrubMessage(&unset);
  EXPECT_EQ(unset.SerializeAsString(), before);
}

// A map of messages with an internal field next to a map of texts. No shipped message has such
// maps, so the type is built at run time on top of the marker option.
TEST(ScrubInternalFieldsTest, MapValues) {
  namespace gpb = google::protobuf;
  gpb::FileDescriptorProto file;
  ASSERT_TRUE(gpb::TextFormat::ParseFromString(R"pb(
    name: "scrub_map_test.proto" package: "scrubtest" syntax: "proto3"
    dependency: "noctra_pb/options.proto"
    message_type {
      name: "Inner"
      field { name: "secret" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING
              options { [brm.noctra_pb.internal_only]: true } }
      field { name: "kept" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
    }
    message_type {
      name: "Outer"
      field { name: "by_name" number: 1 label: LABEL_REPEATED type: TYPE_MESSAGE
              type_name: ".scrubtest.Outer.ByNameEntry" }
      field { name: "labels" number: 2 label: LABEL_REPEATED type: TYPE_MESSAGE
              type_name: ".scrubtest.Outer.LabelsEntry" }
      nested_type {
        name: "ByNameEntry" options { map_entry: true }
        field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
        field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE
                type_name: ".scrubtest.Inner" }
      }
      nested_type {
        name: "LabelsEntry" options { map_entry: true }
        field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
        field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
      }
    })pb", &file));
  gpb::DescriptorPool pool(gpb::DescriptorPool::generated_pool());
  ASSERT_NE(pool.BuildFile(file), nullptr);
  gpb::DynamicMessageFactory factory(&pool);
  const gpb::Message* proto = factory.GetPrototype(pool.FindMessageTypeByName("scrubtest.Outer"));
  auto parse = [&](const std::string& text) {
    std::unique_ptr<gpb::Message> m(proto->New());
    EXPECT_TRUE(gpb::TextFormat::ParseFromString(text, m.get())) << text;
    return m;
  };
  auto msg = parse(R"pb(
    by_name { key: "a" value { secret: "s1" kept: "k1" } }
    by_name { key: "b" value { secret: "s2" } }
    labels { key: "secret" value: "text stays" })pb");
  ScrubMessage(msg.get());
  auto want = parse(R"pb(
    by_name { key: "a" value { kept: "k1" } }
    by_name { key: "b" value {} }
    labels { key: "secret" value: "text stays" })pb");
  EXPECT_EQ(msg->ShortDebugString(), want->ShortDebugString());
  EXPECT_EQ(GetInternalFieldsJSONNames(msg.get()), std::vector<std::string>{"secret"});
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
