#include "context/detach/detach.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/errors/panic.h"
#include "base/sync/event.h"
#include "base/task/task.h"
#include "gtest/gtest.h"

namespace hov::detach {
namespace {

inline constexpr ContextKey<std::string> kKept("detach_test.kept");
inline constexpr ContextKey<std::string> kUnregistered("detach_test.unregistered");
inline constexpr ContextKey<std::string> kDroppedWithCleanup("detach_test.dropped");
inline constexpr ContextKey<int> kDupA("detach_test.dup");
inline constexpr ContextKey<int> kDupB("detach_test.dup");

std::atomic<int> g_cleanups{0};

// Preserve functions are registered while the process starts, before any detachment.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterPreserveFunc(kKept, KeepValue<std::string>());
  RegisterPreserveFunc(kDupA, KeepValue<int>());
  RegisterPreserveFunc(kDupB, KeepValue<int>());
  RegisterPreserveFunc<std::string>(kDroppedWithCleanup, [](std::shared_ptr<const std::string>) {
    return Preserved<std::string>{nullptr, [] {
                                    // Slow on purpose: Finished must wait for it.
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    g_cleanups.fetch_add(1);
                                  }};
  });
  return true;
}();

Context Parent() {
  Context ctx = WithValue(Context::Background(), kKept, std::string("kept"));
  ctx = WithValue(ctx, kUnregistered, std::string("lost"));
  return WithValue(ctx, kDroppedWithCleanup, std::string("dropped"));
}

TEST(DetachTest, KeepsPreservedValuesButNotCancellation) {
  auto [parent, cancel_parent] = WithCancel(Parent());
  Event started, observed;
  std::string kept;
  bool unregistered_visible = true, dropped_visible = true;
  Error err_after_parent_cancel, err_after_task_cancel;
  Task t = RunDetached(parent, [&](const Context& ctx) {
    kept = *ctx.Value(kKept);
    unregistered_visible = ctx.Value(kUnregistered) != nullptr;
    dropped_visible = ctx.Value(kDroppedWithCleanup) != nullptr;
    EXPECT_FALSE(ctx.Deadline().has_value());
    started.Fire();
    observed.Wait();
    err_after_parent_cancel = ctx.Err();
    ctx.Done().Wait();  // only Task::Cancel ends this wait
    err_after_task_cancel = ctx.Err();
  });
  started.Wait();
  cancel_parent();
  EXPECT_TRUE(parent.Err());
  observed.Fire();
  EXPECT_FALSE(t.Finished().WaitFor(absl::Milliseconds(50)));
  t.Cancel();
  t.Cancel();  // idempotent, also from copies
  Task copy = t;
  copy.Cancel();
  t.Finished().Wait();

  EXPECT_EQ(kept, "kept");
  EXPECT_FALSE(unregistered_visible);
  EXPECT_FALSE(dropped_visible);
  EXPECT_FALSE(err_after_parent_cancel);
  EXPECT_TRUE(Is(err_after_task_cancel, Canceled));
}

TEST(DetachTest, FinishedWaitsForCleanups) {
  int before = g_cleanups.load();
  Task t = RunDetached(Parent(), [](const Context&) {});
  t.Finished().Wait();
  EXPECT_EQ(g_cleanups.load(), before + 1);
  // No preserved value for the key: no preserve call, no clean-up.
  Task u = RunDetached(Context::Background(), [](const Context&) {});
  u.Finished().Wait();
  EXPECT_EQ(g_cleanups.load(), before + 1);
}

TEST(DetachTest, StringListsValuesSorted) {
  Context ctx = WithValue(Context::Background(), kDupA, 2);
  ctx = WithValue(ctx, kDupB, 1);
  ctx = WithValue(ctx, kKept, std::string("v"));
  std::string text;
  Task t = RunDetached(ctx, [&](const Context& d) { text = d.DebugString(); });
  t.Finished().Wait();
  EXPECT_EQ(text, "detach.FromContext({detach_test.dup: 1, detach_test.dup: 2, "
                  "detach_test.kept: \"v\"})");
}

TEST(DetachTest, LateValueOfPreservedKey) {
  Context leaked;
  Task t = RunDetached(Parent(), [&](const Context& d) { leaked = d; });
  t.Finished().Wait();
  EXPECT_NE(FromContext(leaked), nullptr);
  EXPECT_EQ(FromContext(Context::Background()), nullptr);

  {
    // Outside tests the late use is reported and the lookup still answers.
    HookRestorer no_panic = ReplaceTestPanicForTesting(false);
    ASSERT_NE(leaked.Value(kKept), nullptr);
    EXPECT_EQ(*leaked.Value(kKept), "kept");
    // Keys nobody preserves are not reported.
    EXPECT_EQ(leaked.Value(kUnregistered), nullptr);
  }

  HookRestorer panic = ReplaceTestPanicForTesting(true);
  try {
    (void)leaked.Value(kKept);
    FAIL() << "no panic";
  } catch (const Panic& p) {
    std::string msg = p.value();
    EXPECT_NE(msg.find("detach_test.kept"), std::string::npos) << msg;
    EXPECT_NE(msg.find("after the callback passed to RunDetached had already returned"),
              std::string::npos)
        << msg;
    EXPECT_NE(msg.find("\nDetached context created at src/context/detach/detach_test.cc:"),
              std::string::npos)
        << msg;
  }
}

TEST(DetachTest, DetachingFromAFinishedDetachedContextReportsTheLateUseAndGoesOn) {
  HookRestorer no_panic = ReplaceTestPanicForTesting(false);
  Context leaked;
  RunDetached(Parent(), [&](const Context& d) { leaked = d; }).Finished().Wait();

  // Reading the preserved values of `leaked` reports a late use while the registry is being
  // walked; that must neither wait on the walk's own lock nor lose the value. The run happens on
  // a task so a hang fails the test instead of stopping it.
  auto kept = std::make_shared<std::string>();
  auto done = std::make_shared<Event>();
  task::Go([leaked, kept, done] {
    RunDetached(leaked, [kept](const Context& d) {
      const std::string* v = d.Value(kKept);
      *kept = v != nullptr ? *v : "<missing>";
    }).Finished().Wait();
    done->Fire();
  });
  ASSERT_TRUE(done->WaitFor(absl::Seconds(10))) << "RunDetached waited on itself";
  EXPECT_EQ(*kept, "kept");
}

TEST(DetachTest, RegisteringAfterDetachingPanics) {
  RunDetached(Context::Background(), [](const Context&) {}).Finished().Wait();
  static constexpr ContextKey<int> kLate("detach_test.late");
  EXPECT_THROW(RegisterPreserveFunc(kLate, KeepValue<int>()), Panic);
}

}  // namespace
}  // namespace hov::detach
