#include "base/signal/signal.h"

#include <signal.h>

#include "base/errors/errors.h"
#include "base/errors/panic.h"
#include "base/sync/sync.h"
#include "gtest/gtest.h"

namespace hov::signal {
namespace {

void (*CurrentHandler(int sig))(int) {
  struct sigaction sa {};
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler;
}

TEST(SignalTest, RaisedSignalReachesEverySubscriberWithoutBlocking) {
  auto a = Channel<int>::Make(1);
  auto b = Channel<int>::Make(4);
  auto stuck = Channel<int>::Make(0);  // nobody receives: delivery must not wait for it
  Notify(a, {SIGUSR1});
  Notify(b, {SIGUSR1, SIGUSR2});
  Notify(stuck, {SIGUSR1});

  raise(SIGUSR1);
  EXPECT_EQ(a.Recv(), SIGUSR1);
  EXPECT_EQ(b.Recv(), SIGUSR1);
  raise(SIGUSR2);
  EXPECT_EQ(b.Recv(), SIGUSR2);

  Stop(a);
  raise(SIGUSR1);
  EXPECT_EQ(b.Recv(), SIGUSR1);  // once b has it, the dispatcher has passed a as well
  EXPECT_EQ(a.TryRecv(), std::nullopt);
  Stop(b);
  Stop(stuck);
}

TEST(SignalTest, ClosedSubscriberIsDroppedAndOthersGetTheSignalOnce) {
  auto first = Channel<int>::Make(4);
  auto closed = Channel<int>::Make(4);
  auto last = Channel<int>::Make(4);
  Notify(first, {SIGUSR1});
  Notify(closed, {SIGUSR1});
  Notify(last, {SIGUSR1});
  closed.Close();

  raise(SIGUSR1);
  EXPECT_EQ(last.Recv(), SIGUSR1);  // once last has it, the whole list has been walked
  EXPECT_EQ(first.Recv(), SIGUSR1);
  EXPECT_EQ(first.TryRecv(), std::nullopt);  // not a second copy
  EXPECT_EQ(last.TryRecv(), std::nullopt);

  Stop(first);
  Stop(last);
  // The closed channel's subscription went with it, so no handler is left behind.
  EXPECT_EQ(CurrentHandler(SIGUSR1), SIG_DFL);
}

TEST(SignalTest, LastStopRestoresThePreviousDisposition) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  sigaction(SIGUSR2, &ignore, &old);

  auto a = Channel<int>::Make(1);
  auto b = Channel<int>::Make(1);
  Notify(a, {SIGUSR2});
  Notify(b, {SIGUSR2});
  EXPECT_NE(CurrentHandler(SIGUSR2), SIG_IGN);
  Stop(a);
  EXPECT_NE(CurrentHandler(SIGUSR2), SIG_IGN);  // b still listens
  Stop(b);
  EXPECT_EQ(CurrentHandler(SIGUSR2), SIG_IGN);
  sigaction(SIGUSR2, &old, nullptr);

  try {
    Notify(Channel<int>(), {SIGUSR2});
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(), "signal.Notify using nil channel");
  }
}

TEST(SignalTest, NotifyContextIsCanceledBySignal) {
  auto [ctx, stop] = NotifyContext(Context::Background(), {SIGUSR1});
  EXPECT_FALSE(ctx.Err());
  raise(SIGUSR1);
  ctx.Done().Wait();
  EXPECT_TRUE(Is(ctx.Err(), Canceled));
  stop();
  EXPECT_EQ(CurrentHandler(SIGUSR1), SIG_DFL);

  auto [ctx2, stop2] = NotifyContext(Context::Background(), {SIGUSR1});
  stop2();  // stop alone cancels too
  EXPECT_TRUE(Is(ctx2.Err(), Canceled));
}

}  // namespace
}  // namespace hov::signal
