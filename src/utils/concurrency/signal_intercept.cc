#include "utils/concurrency/signal_intercept.h"

#include <csignal>
#include <optional>
#include <utility>

#include "base/signal/signal.h"
#include "base/sync/channel.h"
#include "base/task/task.h"

namespace hov::utils {

void InterceptSigintAndSigterm(std::function<void(int)> handler) {
  // Room for one signal: the first is kept for the handler, later ones find
  // the channel full and are dropped, while the subscription keeps them from
  // taking their default action.
  Channel<int> ch = Channel<int>::Make(1);
  signal::Notify(ch, {SIGINT, SIGTERM});
  task::Go("sigintercept", [ch, handler = std::move(handler)]() mutable {
    std::optional<int> sig = ch.Recv();
    if (sig.has_value()) handler(*sig);
  });
}

}  // namespace hov::utils
