#include "utils/tracing/tracing.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/sync/event.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/wait.h"

namespace hov::tracing {
namespace {

int calls = 0;
void CountCall() { ++calls; }

TEST(TracingTest, WithoutTracerWrapReturnsTheSameFunction) {
  ASSERT_EQ(SpawnTask("x"), nullptr);
  std::function<void()> w = Wrap("x", std::function<void()>(&CountCall));
  ASSERT_NE(w.target<void (*)()>(), nullptr);
  EXPECT_EQ(*w.target<void (*)()>(), &CountCall);
}

TEST(TracingTest, SpawnNamedRunsOnceOnAnotherTask) {
  std::atomic<int> runs{0};
  std::thread::id ran_on;
  Event done;
  SpawnNamed("worker", [&] {
    ran_on = std::this_thread::get_id();
    runs.fetch_add(1);
    done.Fire();
  });
  ASSERT_TRUE(testutil::Fires(done));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

class RecordingTracer : public TaskTracer {
 public:
  struct T : Task {
    RecordingTracer* owner;
    std::string name;
    void Claim() override { owner->Add("claim " + name); }
    void End() override { owner->Add("end " + name); }
  };
  std::shared_ptr<Task> SpawnTask(std::string_view name) override {
    auto t = std::make_shared<T>();
    t->owner = this;
    t->name = std::string(name);
    return t;
  }
  void Add(std::string s) {
    std::lock_guard<std::mutex> l(mu);
    log.push_back(std::move(s));
  }
  std::mutex mu;
  std::vector<std::string> log;
};

TEST(TracingTest, InstalledTracerClaimsAndEndsEvenOnUnwind) {
  auto tracer = std::make_shared<RecordingTracer>();
  {
    HookRestorer installed = ReplaceTaskTracer(tracer);
    auto wrapped = Wrap("w", std::function<void(const Context&)>([&](const Context&) {
                          tracer->Add("body");
                          throw std::runtime_error("boom");
                        }));
    EXPECT_THROW(wrapped(Context::Background()), std::runtime_error);
    Event done;
    SpawnNamed("s", [&] { done.Fire(); });
    ASSERT_TRUE(testutil::Fires(done));
  }
  // The spawned task's End runs right after its body; wait for it to land.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard<std::mutex> l(tracer->mu);
      if (tracer->log.size() == 5) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard<std::mutex> l(tracer->mu);
  EXPECT_THAT(tracer->log, ::testing::ElementsAre("claim w", "body", "end w", "claim s", "end s"));
}

}  // namespace
}  // namespace hov::tracing
