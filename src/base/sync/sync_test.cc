#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "absl/time/time.h"
#include "base/errors/panic.h"
#include "base/sync/sync.h"
#include "base/task/task.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov {
namespace {

template <class F>
std::string PanicText(F&& f) {
  try {
    f();
  } catch (const Panic& p) {
    return p.value();
  }
  return "";
}

TEST(ChannelTest, BufferedCloseDrainsThenReportsClosed) {
  auto ch = Channel<std::string>::Make(3);
  EXPECT_EQ(ch.Cap(), 3u);
  ch.Send("a");
  ch.Send("b");
  std::string c = "c";
  EXPECT_EQ(ch.TrySend(c), SendResult::kSent);
  std::string d = "d";
  EXPECT_EQ(ch.TrySend(d), SendResult::kFull);
  EXPECT_EQ(d, "d");  // a failed TrySend keeps the value
  EXPECT_EQ(ch.Len(), 3u);
  ch.Close();

  EXPECT_EQ(PanicText([&] { ch.Send("x"); }), "send on closed channel");
  EXPECT_EQ(ch.TrySend(d), SendResult::kClosed);  // reported, not a panic
  EXPECT_EQ(d, "d");
  EXPECT_EQ(PanicText([&] { ch.Close(); }), "close of closed channel");

  bool closed = true;
  EXPECT_EQ(ch.TryRecv(&closed), "a");
  EXPECT_FALSE(closed);
  EXPECT_EQ(ch.Recv(), "b");
  EXPECT_EQ(ch.Recv(), "c");
  EXPECT_EQ(ch.Recv(), std::nullopt);
  EXPECT_EQ(ch.TryRecv(&closed), std::nullopt);
  EXPECT_TRUE(closed);
  EXPECT_EQ(ch.Len(), 0u);
}

TEST(ChannelTest, CloseWakesBlockedReceiversAndPanicsBlockedSenders) {
  auto ch = Channel<int>::Make(0);
  auto results = Channel<std::string>::Make(4);
  for (int i = 0; i < 2; ++i) {
    task::Go([=] { results.Send(ch.Recv().has_value() ? "value" : "closed"); });
  }
  auto full = Channel<int>::Make(1);
  full.Send(1);
  task::Go([=] {
    try {
      full.Send(2);  // blocks: the buffer is full
      results.Send("sent");
    } catch (const Panic& p) {
      results.Send(p.value());
    }
  });
  // Tasks that are already blocked are woken by Close; those that arrive later see the closed
  // channel. Both must end the same way. The pause only makes the blocked path the likely one.
  absl::SleepFor(absl::Milliseconds(10));
  ch.Close();
  full.Close();
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) got.push_back(*results.Recv());
  EXPECT_THAT(got, testing::UnorderedElementsAre("closed", "closed", "send on closed channel"));
  // The value buffered before the close is still delivered.
  EXPECT_EQ(full.Recv(), 1);
  EXPECT_EQ(full.Recv(), std::nullopt);
}

TEST(ChannelTest, ReceiveFromFullOneSlotChannelHandsTheSlotToABlockedSender) {
  auto ch = Channel<int>::Make(1);
  ch.Send(1);
  Event sent;
  task::Go([=, &sent] {
    ch.Send(2);  // blocks: the slot is taken
    sent.Fire();
  });
  // The pause only makes the blocked path the likely one; the other path must end the same way.
  absl::SleepFor(absl::Milliseconds(10));
  EXPECT_FALSE(sent.HasFired());
  EXPECT_EQ(ch.Recv(), 1);
  // The sender returns before anyone receives again: its value took the freed slot.
  sent.Wait();
  EXPECT_EQ(ch.Len(), 1u);
  EXPECT_EQ(ch.TryRecv(), 2);
  EXPECT_EQ(ch.Len(), 0u);
}

TEST(ChannelTest, RendezvousHandsOffBetweenTasksInOrder) {
  auto ch = Channel<int>::Make();
  int v = 7;
  EXPECT_EQ(ch.TrySend(v), SendResult::kFull);  // nobody is receiving
  constexpr int kN = 2000;
  task::Go([ch] {
    for (int i = 0; i < kN; ++i) ch.Send(i);
    ch.Close();
  });
  int expect = 0;
  while (std::optional<int> got = ch.Recv()) {
    ASSERT_EQ(*got, expect);
    ++expect;
  }
  EXPECT_EQ(expect, kN);
  EXPECT_EQ(ch.Len(), 0u);

  // A receiver blocked in Recv takes a TrySend directly.
  auto ch2 = Channel<int>::Make();
  auto out = Channel<int>::Make(1);
  task::Go([=] { out.Send(*ch2.Recv()); });
  int x = 42;
  while (ch2.TrySend(x) != SendResult::kSent) std::this_thread::yield();
  EXPECT_EQ(out.Recv(), 42);
}

TEST(ChannelTest, ManyProducersAndConsumersLoseNothing) {
  for (size_t cap : {0u, 1u, 16u}) {
    auto ch = Channel<int>::Make(cap);
    auto sums = Channel<long>::Make(8);
    WaitGroup producers;
    constexpr int kProducers = 4, kConsumers = 4, kPer = 2000;
    producers.Add(kProducers);
    for (int p = 0; p < kProducers; ++p) {
      task::Go([&, p] {
        for (int i = 1; i <= kPer; ++i) ch.Send(p * kPer + i);
        producers.Done();
      });
    }
    for (int c = 0; c < kConsumers; ++c) {
      task::Go([=] {
        long sum = 0;
        while (std::optional<int> v = ch.Recv()) sum += *v;
        sums.Send(sum);
      });
    }
    producers.Wait();
    ch.Close();
    long total = 0;
    for (int c = 0; c < kConsumers; ++c) total += *sums.Recv();
    const long n = long{kProducers} * kPer;
    EXPECT_EQ(total, n * (n + 1) / 2) << "cap " << cap;
  }
}

TEST(SelectTest, RandomChoiceTakesEveryReadyCase) {
  auto a = Channel<int>::Make(1);
  auto b = Channel<int>::Make(1);
  int counts[2] = {0, 0};
  for (int round = 0; round < 1000; ++round) {
    a.TrySend(1);
    b.TrySend(2);
    int i = Select({OnRecv(a, [&](std::optional<int> v) { EXPECT_EQ(v, 1); }),
                    OnRecv(b, [&](std::optional<int> v) { EXPECT_EQ(v, 2); })});
    ASSERT_TRUE(i == 0 || i == 1);
    ++counts[i];
  }
  // Each case has probability 1/2 per round; 100 is far below any plausible streak.
  EXPECT_GT(counts[0], 100);
  EXPECT_GT(counts[1], 100);
}

TEST(SelectTest, NilChannelNeverReadyAndDefault) {
  Channel<int> nil;
  EXPECT_TRUE(nil.is_nil());
  bool ran_default = false;
  EXPECT_EQ(Select({OnRecv(nil), OnSend(nil, 1), Default([&] { ran_default = true; })}), -1);
  EXPECT_TRUE(ran_default);
  EXPECT_EQ(nil.TryRecv(), std::nullopt);
  int v = 1;
  EXPECT_EQ(nil.TrySend(v), SendResult::kFull);

  // A nil case next to a ready one: the ready one is always taken.
  Event ev;
  ev.Fire();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Select({OnRecv(nil), OnRecv(ev)}), 1);

  // Nothing ready: Default is taken, and empty channels do not block it.
  auto empty = Channel<int>::Make(1);
  EXPECT_EQ(Select({OnRecv(empty), OnRecv(Event::Never()), Default()}), -1);
}

TEST(SelectTest, BlocksUntilOneCaseCompletesAndLeavesOthersUntouched) {
  auto in = Channel<int>::Make();
  auto out = Channel<std::string>::Make();
  Event stop;
  auto got = Channel<std::string>::Make(8);
  task::Go([=, &stop] {
    for (;;) {
      bool done = false;
      Select({OnRecv(in, [&](std::optional<int> v) { got.Send("in " + std::to_string(*v)); }),
              OnSend(out, std::string("hello"), [&] { got.Send("sent"); }),
              OnRecv(stop, [&] { done = true; })});
      if (done) break;
    }
    got.Send("stopped");
  });
  in.Send(5);
  EXPECT_EQ(got.Recv(), "in 5");
  EXPECT_EQ(out.Recv(), "hello");
  EXPECT_EQ(got.Recv(), "sent");
  in.Send(6);
  EXPECT_EQ(got.Recv(), "in 6");
  stop.Fire();
  EXPECT_EQ(got.Recv(), "stopped");
  // The select's pending cases were withdrawn: a send now finds no receiver.
  int v = 1;
  EXPECT_EQ(in.TrySend(v), SendResult::kFull);
}

TEST(SelectTest, ManySelectorsShareChannelsWithoutLoss) {
  // Two channels consumed by selectors racing each other; every value arrives exactly once.
  auto a = Channel<int>::Make();
  auto b = Channel<int>::Make(3);
  auto sums = Channel<long>::Make(4);
  constexpr int kN = 3000;
  for (int s = 0; s < 3; ++s) {
    task::Go([=] {
      long sum = 0;
      bool a_open = true, b_open = true;
      while (a_open || b_open) {
        Select({OnRecv(a_open ? a : Channel<int>(),
                       [&](std::optional<int> v) { v ? void(sum += *v) : void(a_open = false); }),
                OnRecv(b_open ? b : Channel<int>(),
                       [&](std::optional<int> v) { v ? void(sum += *v) : void(b_open = false); })});
      }
      sums.Send(sum);
    });
  }
  WaitGroup wg;
  wg.Add(2);
  task::Go([&] {
    for (int i = 1; i <= kN; ++i) a.Send(i);
    wg.Done();
  });
  task::Go([&] {
    for (int i = 1; i <= kN; ++i) b.Send(i);
    wg.Done();
  });
  wg.Wait();
  a.Close();
  b.Close();
  long total = 0;
  for (int s = 0; s < 3; ++s) total += *sums.Recv();
  EXPECT_EQ(total, 2L * kN * (kN + 1) / 2);
}

TEST(SelectTest, SendCaseOnClosedChannelPanics) {
  auto ch = Channel<int>::Make(1);
  ch.Close();
  EXPECT_EQ(PanicText([&] { Select({OnSend(ch, 1), Default()}); }), "send on closed channel");
  // A receive case on a closed channel is ready with nullopt.
  bool closed = false;
  EXPECT_EQ(Select({OnRecv(ch, [&](std::optional<int> v) { closed = !v; })}), 0);
  EXPECT_TRUE(closed);
}

TEST(EventTest, FireOnceCallbacksAndRemoval) {
  Event ev;
  int a = 0, b = 0, late = 0;
  Event::CallbackId ida = ev.OnFire([&] { ++a; });
  Event::CallbackId idb = ev.OnFire([&] { ++b; });
  EXPECT_NE(ida, 0u);
  EXPECT_TRUE(ev.RemoveCallback(idb));
  EXPECT_FALSE(ev.RemoveCallback(idb));
  EXPECT_FALSE(ev.HasFired());
  EXPECT_FALSE(ev.WaitFor(absl::Milliseconds(1)));

  ev.Fire();
  ev.Fire();
  EXPECT_TRUE(ev.HasFired());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(ev.RemoveCallback(ida));  // already ran
  EXPECT_EQ(ev.OnFire([&] { ++late; }), 0u);  // runs at once
  EXPECT_EQ(late, 1);
  ev.Wait();
  EXPECT_TRUE(ev.WaitFor(absl::ZeroDuration()));

  EXPECT_FALSE(Event::Never().CanFire());
  EXPECT_EQ(Event::Never().OnFire([&] { ++late; }), 0u);
  EXPECT_EQ(late, 1);
}

TEST(EventTest, WaitersInOtherTasksWake) {
  Event ev;
  WaitGroup wg;
  std::atomic<int> woke{0};
  wg.Add(4);
  for (int i = 0; i < 4; ++i) {
    task::Go([&, i] {
      if (i % 2 == 0) {
        ev.Wait();
      } else {
        while (!ev.WaitFor(absl::Milliseconds(1))) {
        }
      }
      ++woke;
      wg.Done();
    });
  }
  ev.Fire();
  wg.Wait();
  EXPECT_EQ(woke.load(), 4);
}

TEST(WaitGroupTest, WaitDoneEventReuseAndNegativeCounter) {
  WaitGroup wg;
  wg.Wait();  // zero: returns at once
  EXPECT_TRUE(wg.DoneEvent()->HasFired());

  std::atomic<int> ran{0};
  wg.Add(8);
  auto round1 = wg.DoneEvent();
  EXPECT_FALSE(round1->HasFired());
  for (int i = 0; i < 8; ++i) {
    task::Go([&] {
      ++ran;
      wg.Done();
    });
  }
  EXPECT_EQ(Select({OnRecv(*round1)}), 0);
  EXPECT_EQ(ran.load(), 8);

  wg.Add(1);  // a new round gets a new event; the old one stays fired
  auto round2 = wg.DoneEvent();
  EXPECT_TRUE(round1->HasFired());
  EXPECT_FALSE(round2->HasFired());
  wg.Done();
  EXPECT_TRUE(round2->HasFired());

  EXPECT_EQ(PanicText([&] { wg.Done(); }), "sync: negative WaitGroup counter");
  wg.Add(1);  // the failed Done left the counter at zero
  wg.Done();
  wg.Wait();
}

}  // namespace
}  // namespace hov
