#include "base/taskstatus/taskstatus.h"

#include <atomic>

namespace hov::taskstatus {
namespace {

void Nothing(std::string_view) {}

constinit std::atomic<Hook> g_hook{&Nothing};

}  // namespace

Hook SetHook(Hook hook) {
  Hook old = g_hook.exchange(hook != nullptr ? hook : &Nothing);
  return old == &Nothing ? nullptr : old;
}

void SetStatus(std::string_view text) { g_hook.load()(text); }

}  // namespace hov::taskstatus
