#include "noctra/utils/messages/deliver.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "testing/fixtures/report_capture.h"

namespace hov::noctra::utils {
namespace {

namespace pb = ::brm::noctra_pb;
using messages::AgentMessage;
using messages::QueryOption;

template <class M>
M Text(const std::string& text) {
  M m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &m)) << text;
  return m;
}

// A mailbox as the hub keeps it: Receive takes the matching undelivered messages and marks them
// delivered; any call can be made to fail.
class FakeClient : public messages::Client {
 public:
  explicit FakeClient(bool per_message = true) : per_message_(per_message) {}

  messages::StoreCapabilities Capabilities() override { return {per_message_}; }
  Result<std::vector<AgentMessage>> Receive(const Context&,
                                            const std::vector<QueryOption>& opts) override {
    ++receives;
    if (!fail_receive_at.empty() && receives == fail_receive_at.front()) {
      fail_receive_at.erase(fail_receive_at.begin());
      return New("store unavailable");
    }
    HOV_ASSIGN_OR_RETURN(std::vector<AgentMessage> got, Match(opts));
    for (const AgentMessage& m : got) {
      std::erase_if(undelivered, [&](const AgentMessage& u) { return u.id() == m.id(); });
    }
    return got;
  }
  Result<bool> HasUndelivered(const Context&, const std::vector<QueryOption>& opts) override {
    if (fail_has) return New("store unavailable");
    HOV_ASSIGN_OR_RETURN(std::vector<AgentMessage> got, Match(opts));
    return !got.empty();
  }
  Error MarkRead(const Context&, const std::vector<std::string>& ids) override {
    read.insert(read.end(), ids.begin(), ids.end());
    return fail_mark ? New("read set not writable") : Error();
  }

  std::vector<AgentMessage> undelivered;
  std::vector<std::string> read;
  int receives = 0;
  std::vector<int> fail_receive_at;  // 1-based numbers of the Receive calls that fail
  bool fail_has = false;
  bool fail_mark = false;

 private:
  Result<std::vector<AgentMessage>> Match(const std::vector<QueryOption>& opts) {
    messages::QueryOptions o = messages::NewQueryOptions(opts);
    HOV_RETURN_IF_ERROR(messages::CheckDeliveryStrategySupport("conv-1", Capabilities(), o));
    std::vector<AgentMessage> got = undelivered;
    messages::FilterMessages(got, o);
    return got;
  }
  bool per_message_;
};

AgentMessage Msg(std::string id, pb::MessagePriority p, pb::MessageDeliveryStrategy s,
                 std::string content = "hi", std::string sender = "worker") {
  AgentMessage m;
  m.set_id(std::move(id));
  m.set_sender(std::move(sender));
  m.set_priority(p);
  m.set_delivery_strategy(s);
  m.set_content(std::move(content));
  return m;
}

const auto kNext = pb::MESSAGE_DELIVERY_STRATEGY_NEXT_INVOCATION;
const auto kIdle = pb::MESSAGE_DELIVERY_STRATEGY_WHEN_IDLE;
const auto kUnspec = pb::MESSAGE_DELIVERY_STRATEGY_UNSPECIFIED;
const auto kLow = pb::MESSAGE_PRIORITY_LOW;
const auto kNormal = pb::MESSAGE_PRIORITY_NORMAL;

// Conversation conv-1 with 8 steps; step 7 is a background task's generic step that renders
// content blocks, step 6 one that renders only markdown, step 5 a plain user input.
std::shared_ptr<ReadOnlyTrajectory> Traj() {
  pellix_coder::Trajectory t;
  t.set_trajectory_id("traj-1");
  t.set_sorvane_id("conv-1");
  for (int i = 0; i < 8; ++i) t.add_steps();
  t.mutable_steps(5)->mutable_user_input()->set_user_response("ok");
  *t.mutable_steps(6) = Text<pellix_coder::Step>(
      "generic { result { step_render_info { markdown: \"**building**\" } } }");
  *t.mutable_steps(7) = Text<pellix_coder::Step>(
      "generic { result { step_render_info { markdown: \"ignored\" "
      "content_blocks { markdown: \"tests: 12 passed\" } content_blocks { markdown: \"done\" } "
      "} } }");
  return WrapProto(std::make_shared<const pellix_coder::Trajectory>(std::move(t)));
}

std::vector<std::string> Contents(const std::vector<StepPtr>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(s->system_message().agent_message().content());
  return out;
}

TEST(DeliverMessagesTest, WhatEachInvocationTakes) {
  auto traj = Traj();
  struct Case {
    const char* name;
    bool per_message;
    int invocation;
    std::vector<AgentMessage> mailbox;
    std::vector<std::string> want;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"start, no urgent message: next ones then the first when-idle one",
       true,
       0,
       {Msg("i1", kNormal, kIdle, "idle-1"), Msg("n1", kLow, kNext, "next-low"),
        Msg("i2", kNormal, kIdle, "idle-2")},
       {"next-low", "idle-1"},
       {"i2"}},
      {"start with an urgent message: every next one, no when-idle one",
       true,
       0,
       {Msg("n1", kNormal, kNext, "next-normal"), Msg("n2", kLow, kUnspec, "next-low"),
        Msg("i1", kNormal, kIdle, "idle-1")},
       {"next-normal", "next-low"},
       {"i1"}},
      {"start with nothing urgent and nothing next: one when-idle message",
       true,
       0,
       {Msg("i1", kLow, kIdle, "idle-1"), Msg("i2", kLow, kIdle, "idle-2")},
       {"idle-1"},
       {"i2"}},
      {"under way: next ones only",
       true,
       2,
       {Msg("i1", kNormal, kIdle, "idle-1"), Msg("n1", kLow, kNext, "next-low"),
        Msg("n2", kNormal, kUnspec, "next-unspecified")},
       {"next-low", "next-unspecified"},
       {"i1"}},
      {"store without per-message delivery: everything in one call",
       false,
       0,
       {Msg("i1", kNormal, kIdle, "idle-1"), Msg("n1", kLow, kNext, "next-low"),
        Msg("i2", kNormal, kIdle, "idle-2")},
       {"idle-1", "next-low", "idle-2"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClient client(c.per_message);
    client.undelivered = c.mailbox;
    std::vector<StepPtr> steps =
        DeliverMessages(Context::Background(), client, *traj, c.invocation);
    EXPECT_EQ(Contents(steps), c.want);
    std::vector<std::string> left;
    for (const auto& m : client.undelivered) left.push_back(m.id());
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(client.read.size(), c.want.size());
    if (!c.per_message) EXPECT_EQ(client.receives, 1);
    for (const auto& s : steps) {
      EXPECT_EQ(s->metadata().has_is_interrupting_step(), c.invocation > 0);
      if (c.invocation > 0) EXPECT_TRUE(s->metadata().is_interrupting_step());
    }
  }
}

TEST(DeliverMessagesTest, TextMessageBecomesASystemMessageStep) {
  auto traj = Traj();
  FakeClient client;
  AgentMessage m = Msg("m1", kNormal, kNext, "please rebase", "conv-2");
  m.mutable_timestamp()->set_seconds(1741064767);
  m.mutable_timestamp()->set_nanos(500000000);
  m.mutable_source_metadata()->mutable_tool()->set_conversation_id("conv-2");
  client.undelivered = {m};

  std::vector<StepPtr> steps = DeliverMessages(Context::Background(), client, *traj, 0);
  ASSERT_EQ(steps.size(), 1u);
  const pellix_coder::Step& s = *steps[0];
  EXPECT_EQ(s.type(), pb::NOCTRA_STEP_TYPE_SYSTEM_MESSAGE);
  EXPECT_EQ(s.status(), pb::NOCTRA_STEP_STATUS_DONE);
  EXPECT_EQ(s.metadata().source(), pb::NOCTRA_STEP_SOURCE_SYSTEM);
  EXPECT_GT(s.metadata().created_at().seconds(), 0);
  EXPECT_FALSE(s.metadata().has_is_interrupting_step());
  const pb::NoctraStepSystemMessage& sm = s.system_message();
  EXPECT_EQ(sm.message(),
            "[Message] timestamp=2025-03-04T05:06:07Z sender=conv-2 "
            "priority=MESSAGE_PRIORITY_NORMAL content=please rebase");
  EXPECT_EQ(sm.event_type(), "agent_message");
  EXPECT_EQ(sm.agent_message().SerializeAsString(), m.SerializeAsString());
  EXPECT_EQ(sm.render_info().title(), "Message from conv-2");
  EXPECT_EQ(client.read, std::vector<std::string>{"m1"});
}

TEST(DeliverMessagesTest, EventTypes) {
  auto traj = Traj();
  struct Case {
    std::string sender;
    std::string tool_conversation;  // empty = no tool source
    std::string want;
  };
  const Case cases[] = {
      {"conv-1/task-7", "", "task_notification"},
      // A task of this conversation wins over a tool source naming another one.
      {"conv-1/task-7", "conv-9", "task_notification"},
      {"conv-2/task-7", "", ""},
      {"conv-2/task-7", "conv-2", "agent_message"},
      {"worker", "conv-1", ""},
      {"worker", "", ""},
      {"conv-1/job-7", "conv-3", "agent_message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender + " " + c.tool_conversation);
    FakeClient client;
    AgentMessage m = Msg("m", kNormal, kNext, "x", c.sender);
    if (!c.tool_conversation.empty()) {
      m.mutable_source_metadata()->mutable_tool()->set_conversation_id(c.tool_conversation);
    }
    client.undelivered = {m};
    std::vector<StepPtr> steps = DeliverMessages(Context::Background(), client, *traj, 1);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]->system_message().event_type(), c.want);
  }
}

TEST(BuildMessageRenderInfoTest, TitleHiddenAndContent) {
  auto traj = Traj();
  struct Case {
    std::string msg;
    std::string want;
  };
  const Case cases[] = {
      {"sender: 'system' content: 'hello'",
       "title: 'System Message' content_blocks { markdown: 'hello' }"},
      {"sender: 'worker' content: 'hello'",
       "title: 'Message from worker' content_blocks { markdown: 'hello' }"},
      {"sender: 'system' render_details { message_title: 'Build: failed' } content: ''",
       "title: 'Build: failed'"},
      {"sender: 'worker' hide_from_user: true content: 'psst'",
       "title: 'Message from worker' hidden: true content_blocks { markdown: 'psst' }"},
      // The task's own rendered blocks replace the message's.
      {"sender: 'conv-1/task-7' content: 'task finished'",
       "title: 'Message from conv-1/task-7' content_blocks { markdown: 'tests: 12 passed' } "
       "content_blocks { markdown: 'done' }"},
      // Without blocks, the task's markdown replaces them.
      {"sender: 'conv-1/task-6' content: 'still going'",
       "title: 'Message from conv-1/task-6' content_blocks { markdown: '**building**' }"},
      {"sender: 'conv-1/task-6' content: ''",
       "title: 'Message from conv-1/task-6' content_blocks { markdown: '**building**' }"},
      // Not a generic step, out of range, or another conversation's task: the message's own.
      {"sender: 'conv-1/task-5' content: 'x'",
       "title: 'Message from conv-1/task-5' content_blocks { markdown: 'x' }"},
      {"sender: 'conv-1/task-8' content: 'x'",
       "title: 'Message from conv-1/task-8' content_blocks { markdown: 'x' }"},
      {"sender: 'conv-1/task--1' content: 'x'",
       "title: 'Message from conv-1/task--1' content_blocks { markdown: 'x' }"},
      {"sender: 'conv-2/task-7' content: 'x'",
       "title: 'Message from conv-2/task-7' content_blocks { markdown: 'x' }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    pb::StepRenderInfo got =
        deliver_internal::BuildMessageRenderInfo(Text<AgentMessage>(c.msg), *traj);
    EXPECT_EQ(got.ShortDebugString(), Text<pb::StepRenderInfo>(c.want).ShortDebugString());
  }
}

TEST(DeliverMessagesTest, StepPayloadsAndMessagesWithoutPayload) {
  testutil::ReportCapture reports;
  auto traj = Traj();
  FakeClient client;
  pellix_coder::Step carried;
  carried.set_type(pb::NOCTRA_STEP_TYPE_PLANNER_RESPONSE);
  carried.mutable_planner_response()->set_response("from the subagent");
  AgentMessage good = Msg("good", kNormal, kNext);
  good.set_step_payload(carried.SerializeAsString());
  AgentMessage bad = Msg("bad", kNormal, kNext);
  bad.set_step_payload("\xff\xff\xff");
  AgentMessage empty = Msg("empty", kNormal, kNext);
  empty.clear_payload();
  AgentMessage text = Msg("text", kNormal, kNext, "after");
  client.undelivered = {good, bad, empty, text};

  std::vector<StepPtr> steps = DeliverMessages(Context::Background(), client, *traj, 3);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0]->planner_response().response(), "from the subagent");
  EXPECT_TRUE(steps[0]->metadata().is_interrupting_step());
  EXPECT_EQ(steps[1]->system_message().agent_message().content(), "after");
  // The undecodable and the empty message stay unread.
  EXPECT_EQ(client.read, (std::vector<std::string>{"good", "text"}));
  EXPECT_EQ(reports.Next().rfind("MessageDeliveryHook: failed to unmarshal step payload: ", 0), 0u);
}

TEST(DeliverMessagesTest, FailuresAreReportedAndDeliveryGoesOn) {
  testutil::ReportCapture reports;
  auto traj = Traj();
  {
    FakeClient client;
    client.fail_has = true;
    client.undelivered = {Msg("n1", kNormal, kNext)};
    EXPECT_TRUE(DeliverMessages(Context::Background(), client, *traj, 0).empty());
    EXPECT_NE(reports.Next().find("MessageDeliveryHook: failed to receive messages: failed to "
                                  "check for next invocation messages: store unavailable"),
              std::string::npos);
    EXPECT_EQ(client.undelivered.size(), 1u);
  }
  {
    FakeClient client;
    client.fail_receive_at = {1};
    client.undelivered = {Msg("n1", kLow, kNext)};
    EXPECT_TRUE(DeliverMessages(Context::Background(), client, *traj, 0).empty());
    EXPECT_NE(reports.Next().find("failed to receive messages: failed to receive next "
                                  "invocation messages: store unavailable"),
              std::string::npos);
  }
  {
    // The next-invocation messages were already taken when the when-idle receive failed: they
    // are still delivered, not dropped.
    FakeClient client;
    client.fail_receive_at = {2};
    client.undelivered = {Msg("n1", kLow, kNext, "next"), Msg("i1", kLow, kIdle, "idle")};
    std::vector<StepPtr> steps = DeliverMessages(Context::Background(), client, *traj, 0);
    EXPECT_EQ(Contents(steps), std::vector<std::string>{"next"});
    EXPECT_EQ(client.read, std::vector<std::string>{"n1"});
    EXPECT_NE(reports.Next().find("failed to receive messages: failed to receive when idle "
                                  "messages: store unavailable"),
              std::string::npos);
  }
  {
    FakeClient client;
    client.fail_mark = true;
    client.undelivered = {Msg("n1", kLow, kNext, "kept")};
    std::vector<StepPtr> steps = DeliverMessages(Context::Background(), client, *traj, 1);
    EXPECT_EQ(Contents(steps), std::vector<std::string>{"kept"});
    EXPECT_NE(reports.Next().find("MessageDeliveryHook: failed to mark read: read set not "
                                  "writable"),
              std::string::npos);
  }
}

TEST(ReceiveMessagesTest, ErrorKeepsTheStoreErrorInTheChain) {
  FakeClient client;
  client.fail_has = true;
  deliver_internal::ReceivedMessages got =
      deliver_internal::ReceiveMessages(Context::Background(), client, 0);
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.err.Message(), "failed to check for next invocation messages: store unavailable");
  ASSERT_NE(Unwrap(got.err), Error());
  EXPECT_EQ(Unwrap(got.err).Message(), "store unavailable");
}

}  // namespace
}  // namespace hov::noctra::utils
