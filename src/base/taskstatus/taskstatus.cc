#include "base/taskstatus/taskstatus.h"

#include <utility>

#include "base/hook/hook.h"

namespace hov::taskstatus {
namespace {

// Empty until a hook is installed; an empty slot does nothing.
constinit Hook<void(std::string_view)> g_hook;

}  // namespace

HookRestorer ReplaceHook(StatusHook hook) { return g_hook.Replace(std::move(hook)); }

void SetStatus(std::string_view text) { g_hook(text); }

}  // namespace hov::taskstatus
