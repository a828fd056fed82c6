#include "base/securityhook/securityhook.h"

#include <atomic>

#include "base/errors/panic.h"

namespace hov::securityhook {
namespace {

// Written once, read without a lock by every consulting operation.
std::atomic<const DialHook*> g_dial{nullptr};
std::atomic<const FileCheckHook*> g_file{nullptr};

}  // namespace

void SetDialHook(DialHook hook) {
  auto* h = new DialHook(std::move(hook));
  const DialHook* expected = nullptr;
  if (!g_dial.compare_exchange_strong(expected, h)) {
    delete h;
    PanicNow("SetDialHook called more than once");
  }
}

void SetFileHook(FileCheckHook hook) {
  auto* h = new FileCheckHook(std::move(hook));
  const FileCheckHook* expected = nullptr;
  if (!g_file.compare_exchange_strong(expected, h)) {
    delete h;
    PanicNow("SetFileHook called more than once");
  }
}

Error CheckNetConnection(std::string_view network, std::string_view address) {
  const DialHook* h = g_dial.load(std::memory_order_acquire);
  return h != nullptr && *h ? (*h)(network, address) : Error();
}

Error CheckFileOperation(int op, std::string_view path, int64_t number,
                         const std::vector<std::string>& args) {
  const FileCheckHook* h = g_file.load(std::memory_order_acquire);
  return h != nullptr && *h ? (*h)(op, path, number, args) : Error();
}

}  // namespace hov::securityhook
