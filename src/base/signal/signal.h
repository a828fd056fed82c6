// Delivery of process signals to channels.
//
// Notify makes the listed signals arrive as values on a channel instead of taking their default
// action. One async-signal-safe handler writes each signal number to a pipe; a dispatcher thread
// reads it and offers it to every subscribed channel without blocking, so a subscriber that is
// not keeping up misses signals (give the channel a buffer of at least 1). When the last
// subscription of a signal goes away, the disposition it had before the first Notify comes back.
#pragma once

#include <initializer_list>
#include <utility>

#include "base/context/context.h"
#include "base/sync/channel.h"

namespace hov::signal {

// Subscribes ch to the signals; Notify again on the same channel adds signals.
void Notify(const Channel<int>& ch, std::initializer_list<int> sigs);
// Ends every subscription of ch. When Stop returns, ch receives no more signals.
void Stop(const Channel<int>& ch);

// A child of parent that is canceled when one of the signals arrives (or when stop is called).
// stop also ends the subscription, restoring the signals' earlier behaviour.
std::pair<Context, CancelFunc> NotifyContext(const Context& parent,
                                             std::initializer_list<int> sigs);

}  // namespace hov::signal
