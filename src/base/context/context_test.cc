#include "base/context/context.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/sync/sync.h"
#include "base/task/task.h"
#include "base/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/wait.h"

namespace hov {
namespace {

constexpr ContextKey<int> kUserKey("userKey");
constexpr ContextKey<std::string> kNameKey("nameKey");
constexpr ContextKey<int> kOtherIntKey("otherIntKey");

TEST(ContextTest, BackgroundIsNeverDone) {
  Context bg;
  EXPECT_FALSE(bg.Done().CanFire());
  EXPECT_FALSE(bg.Err());
  EXPECT_EQ(bg.Deadline(), std::nullopt);
  EXPECT_EQ(bg.Value(kUserKey), nullptr);
  EXPECT_EQ(bg.DebugString(), "context.Background");
  EXPECT_EQ(Context::Background().shared_node(), bg.shared_node());
}

TEST(ContextTest, CancelPropagatesDownNeverUp) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(WithValue(parent, kUserKey, 7));
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  auto [sibling, cancel_sibling] = WithCancel(parent);

  cancel_child();
  EXPECT_TRUE(child.Done().HasFired());
  EXPECT_TRUE(Is(child.Err(), Canceled));
  EXPECT_TRUE(grandchild.Done().HasFired());
  EXPECT_TRUE(Is(grandchild.Err(), Canceled));
  EXPECT_FALSE(parent.Done().HasFired());
  EXPECT_FALSE(parent.Err());
  EXPECT_FALSE(sibling.Err());

  cancel_parent();
  cancel_parent();  // idempotent
  EXPECT_TRUE(Is(parent.Err(), Canceled));
  EXPECT_TRUE(Is(sibling.Err(), Canceled));
  EXPECT_EQ(sibling.Err().Message(), "context canceled");

  // A child of a context that is already done is done from the start.
  auto [late, cancel_late] = WithCancel(parent);
  EXPECT_TRUE(Is(late.Err(), Canceled));
  cancel_late();
  cancel_sibling();
  cancel_grandchild();
}

TEST(ContextTest, CanceledChildrenAreReleasedByTheirParent) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  std::weak_ptr<const ContextNode> weak;
  {
    auto [child, cancel_child] = WithCancel(parent);
    weak = child.shared_node();
    cancel_child();
  }
  EXPECT_TRUE(weak.expired());  // the parent no longer holds the canceled child
  cancel_parent();
}

TEST(ContextTest, DeadlineExpiresWithDeadlineExceeded) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), absl::Milliseconds(1));
  ASSERT_TRUE(ctx.Deadline().has_value());
  auto [child, cancel_child] = WithTimeout(ctx, absl::Hours(1));
  EXPECT_EQ(child.Deadline(), ctx.Deadline());  // the sooner deadline wins
  ASSERT_TRUE(testutil::Fires(ctx.Done()));
  EXPECT_TRUE(Is(ctx.Err(), DeadlineExceeded));
  EXPECT_EQ(ctx.Err().Message(), "context deadline exceeded");
  ASSERT_TRUE(testutil::Fires(child.Done()));
  EXPECT_TRUE(Is(child.Err(), DeadlineExceeded));
  cancel();  // after the deadline: Err stays DeadlineExceeded
  EXPECT_TRUE(Is(ctx.Err(), DeadlineExceeded));
  cancel_child();

  auto [past, cancel_past] = WithDeadline(Context::Background(), absl::Now() - absl::Seconds(1));
  EXPECT_TRUE(Is(past.Err(), DeadlineExceeded));
  cancel_past();

  auto [far, cancel_far] = WithTimeout(Context::Background(), absl::Hours(1));
  std::weak_ptr<const ContextNode> weak = far.shared_node();
  cancel_far();
  EXPECT_TRUE(Is(far.Err(), Canceled));
  far = Context();
  cancel_far = nullptr;
  EXPECT_TRUE(weak.expired());  // canceling stopped the deadline timer, which held the node
}

TEST(ContextTest, ValuesWithoutCancelAndDebugString) {
  auto [base, cancel] = WithCancel(Context::Background());
  Context ctx = WithValue(WithValue(base, kUserKey, 42), kNameKey, std::string("bob"));
  Context shadow = WithValue(ctx, kUserKey, 43);
  ASSERT_NE(ctx.Value(kUserKey), nullptr);
  EXPECT_EQ(*ctx.Value(kUserKey), 42);
  EXPECT_EQ(*shadow.Value(kUserKey), 43);
  EXPECT_EQ(*shadow.Value(kNameKey), "bob");
  EXPECT_EQ(ctx.Value(kOtherIntKey), nullptr);  // same type, different key
  EXPECT_EQ(*ctx.SharedValue(kNameKey), "bob");
  EXPECT_EQ(ctx.Deadline(), std::nullopt);

  Context detached = WithoutCancel(shadow);
  cancel();
  EXPECT_TRUE(Is(shadow.Err(), Canceled));  // values pass Done and Err through
  EXPECT_FALSE(detached.Err());
  EXPECT_FALSE(detached.Done().CanFire());
  EXPECT_EQ(*detached.Value(kUserKey), 43);
  EXPECT_EQ(*detached.Value(kNameKey), "bob");

  EXPECT_EQ(detached.DebugString(),
            "context.Background.WithCancel.WithValue(userKey, 42)"
            ".WithValue(nameKey, \"bob\").WithValue(userKey, 43).WithoutCancel");
  auto [timed, cancel_timed] = WithDeadline(Context::Background(), absl::Now() + absl::Hours(1));
  EXPECT_THAT(timed.DebugString(),
              testing::MatchesRegex("context\\.Background\\.WithDeadline\\(.* \\[.*\\]\\)"));
  cancel_timed();
}

TEST(ContextTest, AfterFuncRunsOnceOnATaskAndStopPreventsIt) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto ran = Channel<int64_t>::Make(4);
  std::function<bool()> stop = AfterFunc(ctx, [ran] { ran.Send(task::CurrentID()); });
  std::atomic<int> stopped_runs{0};
  std::function<bool()> stop2 = AfterFunc(ctx, [&] { ++stopped_runs; });
  EXPECT_TRUE(stop2());
  EXPECT_FALSE(stop2());

  cancel();
  cancel();
  EXPECT_NE(testutil::RecvWithin(ran), task::CurrentID());
  EXPECT_FALSE(stop());  // already started
  // Registered after the context was done: runs at once (on a task).
  AfterFunc(ctx, [ran] { ran.Send(0); });
  EXPECT_EQ(testutil::RecvWithin(ran), 0);
  EXPECT_EQ(ran.TryRecv(), std::nullopt);  // the first function ran exactly once
  EXPECT_EQ(stopped_runs.load(), 0);

  // A context that can never be done: stop reports that it prevented the call.
  EXPECT_TRUE(AfterFunc(Context::Background(), [] { FAIL(); })());
}

// A context kind that intercepts registrations, as task-bound contexts do.
class CountingNode final : public ContextNode, public AfterFuncRegistrar {
 public:
  const Event& Done() const override { return done_; }
  Error Err() const override { return done_.HasFired() ? Canceled : Error(); }
  std::optional<absl::Time> Deadline() const override { return std::nullopt; }
  const ContextValue* Value(const void*) const override { return nullptr; }
  std::string DebugString() const override { return "counting"; }
  std::function<bool()> RegisterAfterFunc(absl::AnyInvocable<void()> fn) const override {
    ++registrations;
    Event::CallbackId id = done_.OnFire(std::move(fn));
    return [this, id] { return done_.RemoveCallback(id); };
  }
  void Fire() { done_.Fire(); }
  mutable int registrations = 0;

 private:
  mutable Event done_;
};

TEST(ContextTest, ChildrenRegisterThroughTheParentsRegistrar) {
  auto node = std::make_shared<CountingNode>();
  Context parent(node);
  auto [child, cancel_child] = WithCancel(parent);
  auto [timed, cancel_timed] = WithTimeout(parent, absl::Hours(1));
  auto ran = Channel<int>::Make(1);
  AfterFunc(parent, [ran] { ran.Send(1); });
  EXPECT_EQ(node->registrations, 3);
  // Only direct children use it; a grandchild registers with its own parent.
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  EXPECT_EQ(node->registrations, 3);

  node->Fire();
  EXPECT_TRUE(Is(child.Err(), Canceled));
  EXPECT_TRUE(Is(grandchild.Err(), Canceled));
  EXPECT_TRUE(Is(timed.Err(), Canceled));
  EXPECT_EQ(testutil::RecvWithin(ran), 1);
  cancel_child();
  cancel_timed();
  cancel_grandchild();
}

TEST(ContextTest, SleepEndsOnTimeOrOnCancel) {
  FakeClock clock;
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto result = Channel<Error>::Make(1);
  task::Go([&clock, ctx, result] { result.Send(Sleep(ctx, absl::Seconds(5), clock)); });
  clock.BlockUntilPending(1);
  clock.Advance(absl::Seconds(5));
  EXPECT_FALSE(testutil::RecvWithin(result).value());

  task::Go([&clock, ctx, result] { result.Send(Sleep(ctx, absl::Seconds(5), clock)); });
  clock.BlockUntilPending(1);
  cancel();
  EXPECT_TRUE(Is(testutil::RecvWithin(result).value(), Canceled));
  EXPECT_EQ(clock.PendingTimers(), 0u);  // the sleeper's timer was stopped
  EXPECT_TRUE(Is(Sleep(ctx, absl::Hours(1)), Canceled));  // done already: no wait
  EXPECT_FALSE(Sleep(Context::Background(), absl::ZeroDuration()));
}

TEST(ContextTest, ConcurrentCancelsOfATreeAreSafe) {
  for (int round = 0; round < 20; ++round) {
    auto [root, cancel_root] = WithCancel(Context::Background());
    std::vector<std::pair<Context, CancelFunc>> children;
    for (int i = 0; i < 16; ++i) children.push_back(WithCancel(root));
    WaitGroup wg;
    wg.Add(17);
    for (auto& [ctx, cancel] : children) {
      task::Go([&wg, &cancel = cancel, &ctx = ctx] {
        auto [grand, cancel_grand] = WithCancel(ctx);
        cancel();
        grand.Done().Wait();
        cancel_grand();
        wg.Done();
      });
    }
    task::Go([&wg, &cancel_root = cancel_root] {
      cancel_root();
      wg.Done();
    });
    wg.Wait();
    for (auto& [ctx, cancel] : children) EXPECT_TRUE(Is(ctx.Err(), Canceled));
  }
}

}  // namespace
}  // namespace hov
