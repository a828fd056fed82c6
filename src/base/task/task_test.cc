#include "base/task/task.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "base/errors/panic.h"
#include "base/sync/sync.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/wait.h"

namespace hov::task {
namespace {

struct Seen {
  int64_t id = 0;
  int64_t gettid = 0;
  std::string os_name;
  std::string task_name;
  size_t altstack_size = 0;
  bool altstack_enabled = false;
  bool listed = false;
};

Seen Observe(std::string_view name) {
  auto ch = Channel<Seen>::Make(1);
  Go(name, [ch] {
    Seen s;
    s.id = CurrentID();
    s.gettid = syscall(SYS_gettid);
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    s.os_name = buf;
    s.task_name = CurrentName();
    stack_t ss{};
    sigaltstack(nullptr, &ss);
    s.altstack_size = ss.ss_size;
    s.altstack_enabled = (ss.ss_flags & SS_DISABLE) == 0;
    for (const ThreadInfo& t : LiveThreads()) {
      if (t.tid == s.id && t.name == CurrentName() && !t.idle) s.listed = true;
    }
    ch.Send(s);
  });
  return testutil::RecvWithin(ch).value();
}

TEST(TaskTest, TaskThreadIdentityNameAltStackAndRegistry) {
  Seen s = Observe("a-rather-long-task-name");
  EXPECT_EQ(s.id, s.gettid);
  EXPECT_NE(s.id, CurrentID());
  EXPECT_EQ(s.os_name, "a-rather-long-t");  // the kernel keeps 15 bytes
  EXPECT_EQ(s.task_name, "a-rather-long-task-name");
  EXPECT_EQ(s.altstack_size, 64u * 1024);
  EXPECT_TRUE(s.altstack_enabled);
  EXPECT_TRUE(s.listed);
}

TEST(TaskTest, IdleThreadsAreReused) {
  Seen first = Observe("first");
  // Wait until the thread has parked itself as idle, then start another task: it must run on
  // that same thread rather than a new one.
  bool idle = false;
  while (!idle) {
    for (const ThreadInfo& t : LiveThreads()) idle |= t.tid == first.id && t.idle;
    if (!idle) std::this_thread::yield();
  }
  const size_t before = ThreadCount();
  Seen second = Observe("second");
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_EQ(second.task_name, "second");
  EXPECT_TRUE(second.listed);
}

TEST(TaskTest, RegisterCurrentThreadListsForeignThreads) {
  auto ch = Channel<bool>::Make(1);
  std::thread t([ch] {
    RegisterCurrentThread("io-thread");
    bool found = false;
    for (const ThreadInfo& info : LiveThreads()) found |= info.name == "io-thread";
    ch.Send(found);
  });
  EXPECT_EQ(testutil::RecvWithin(ch), true);
  t.join();
  for (const ThreadInfo& info : LiveThreads()) EXPECT_NE(info.name, "io-thread");
}

class TaskDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void PanicInTask(std::function<void()> body) {
  Go("doomed", std::move(body));
  Event never;
  never.Wait();  // the task's panic ends the process first
}

TEST_F(TaskDeathTest, EscapingPanicPrintsValueAndStackAndExitsTwo) {
  EXPECT_EXIT(PanicInTask([] { PanicNow("boom"); }), testing::ExitedWithCode(2),
              "panic: boom\n\nthread [0-9]+ \\[running\\]:\n");
  EXPECT_EXIT(PanicInTask([] { throw std::runtime_error("bad state"); }),
              testing::ExitedWithCode(2), "panic: bad state\n");
}

TEST_F(TaskDeathTest, PanicHandlerCanBeReplaced) {
  EXPECT_EXIT(
      {
        HookRestorer handler = ReplacePanicHandler([](std::string_view value, std::string_view) {
          std::string line = "CLI panicked: " + std::string(value) + "\n";
          (void)!write(2, line.data(), line.size());
          _exit(2);
        });
        PanicInTask([] { PanicNow("x"); });
      },
      testing::ExitedWithCode(2), "CLI panicked: x");
}

}  // namespace
}  // namespace hov::task
