#include "context/detach/detach.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/debugging/stack_text.h"
#include "base/errors/panic.h"
#include "base/log/log.h"
#include "base/strfmt/strfmt.h"
#include "base/task/task.h"

namespace hov::detach {
namespace {

struct Entry {
  std::string key_name;
  internal::ErasedPreserveFunc fn;
};

using EntryMap = absl::flat_hash_map<const void*, Entry>;

// Written only before the first detachment, then only read. The frozen flag is set under the
// lock, so once a reader sees it no writer can still be inside, and the entries are read without
// the lock from then on: a lookup made while reading them (a preserve function, or a late use of
// a finished detached context that reports itself) must not wait on a lock its own thread holds.
struct Registry {
  absl::Mutex mu;
  EntryMap entries ABSL_GUARDED_BY(mu);
  std::atomic<bool> frozen{false};
};

Registry& GetRegistry() {
  static Registry& r = *new Registry;
  return r;
}

// Freezes the registry (once) and returns its entries, which no longer change.
const EntryMap& FrozenEntries() ABSL_NO_THREAD_SAFETY_ANALYSIS {
  Registry& reg = GetRegistry();
  if (!reg.frozen.load(std::memory_order_acquire)) {
    absl::MutexLock lock(&reg.mu);
    reg.frozen.store(true, std::memory_order_release);
  }
  return reg.entries;
}

// Decided once at start-up: under a test runner, late reads of preserved values are bugs to
// catch.
Hook<bool>& TestPanic() {
  static auto* on = new Hook<bool>([] {
    const char* srcdir = std::getenv("TEST_SRCDIR");
    const char* disable = std::getenv("DETACH_DISABLE_TEST_PANIC");
    return srcdir != nullptr && *srcdir != '\0' && (disable == nullptr || *disable == '\0');
  }());
  return *on;
}

// The module's private key under which a detached context answers with itself.
constexpr char kSelfKey = 0;

class DetachedNode final : public ContextNode {
 public:
  struct Item {
    const void* key;
    std::string key_name;
    ContextValue value;
  };

  DetachedNode(std::shared_ptr<Task::State> state, std::vector<Item> items,
               std::source_location loc)
      : state_(std::move(state)), items_(std::move(items)), loc_(loc) {}

  const Event& Done() const override { return state_->cancel; }
  Error Err() const override { return state_->cancel.HasFired() ? Error(Canceled) : Error(); }
  std::optional<absl::Time> Deadline() const override { return std::nullopt; }

  const ContextValue* Value(const void* key) const override {
    if (key == &kSelfKey) return &self_;
    if (state_->closed.HasFired()) ReportLateValue(key);
    for (const Item& it : items_) {
      if (it.key == key) return &it.value;
    }
    return nullptr;
  }

  std::string DebugString() const override {
    std::vector<std::pair<std::string, std::string>> printed;
    printed.reserve(items_.size());
    for (const Item& it : items_) {
      printed.emplace_back(it.key_name, it.value.print(it.value.value.get()));
    }
    std::sort(printed.begin(), printed.end());
    std::string out = "detach.FromContext({";
    for (size_t i = 0; i < printed.size(); ++i) {
      if (i > 0) out += ", ";
      out += Sprintf("%s: %s", printed[i].first, printed[i].second);
    }
    return out + "})";
  }

  void InitSelf(const std::shared_ptr<const DetachedNode>& self) {
    // Non-owning (aliasing an empty owner): the node must not keep itself alive.
    self_.value = std::shared_ptr<const void>(std::shared_ptr<const void>(), self.get());
    self_.print = [](const void*) { return std::string("detach.FromContext"); };
  }

 private:
  void ReportLateValue(const void* key) const {
    const EntryMap& entries = FrozenEntries();  // frozen already: this node exists
    auto it = entries.find(key);
    if (it == entries.end()) return;  // only preserved keys are reported
    const std::string& key_name = it->second.key_name;
    std::string msg = Sprintf(
        "detach: Value(%s) was called after the callback passed to RunDetached had already "
        "returned.",
        key_name);
    if (loc_.line() != 0) {
      msg += Sprintf("\nDetached context created at %s:%d.", loc_.file_name(),
                     static_cast<int>(loc_.line()));
    }
    if (TestPanic().Get()) PanicNow(msg);
    log::Errorf("%s\n%s", msg, debugging::CurrentStackText());
  }

  std::shared_ptr<Task::State> state_;
  std::vector<Item> items_;  // few: one per preserved key
  std::source_location loc_;
  ContextValue self_;
};

}  // namespace

namespace internal {

void RegisterErased(const void* key, std::string_view key_name, ErasedPreserveFunc fn) {
  Registry& reg = GetRegistry();
  {
    absl::MutexLock lock(&reg.mu);
    if (!reg.frozen.load(std::memory_order_relaxed)) {
      reg.entries[key] = Entry{std::string(key_name), std::move(fn)};
      return;
    }
  }
  PanicNow("detach.RegisterPreserveFunc called after detach.FromContext");
}

}  // namespace internal

Task RunDetached(const Context& ctx, std::function<void(const Context&)> f,
                 std::source_location loc) {
  std::vector<DetachedNode::Item> items;
  std::vector<std::function<void()>> cleanups;
  for (const auto& [key, entry] : FrozenEntries()) {
    const ContextValue* v = ctx.node().Value(key);
    if (v == nullptr) continue;
    internal::ErasedPreserved p = entry.fn(*v);
    if (p.value.value != nullptr) items.push_back({key, entry.key_name, std::move(p.value)});
    if (p.cleanup) cleanups.push_back(std::move(p.cleanup));
  }
  auto state = std::make_shared<Task::State>();
  auto node = std::make_shared<DetachedNode>(state, std::move(items), loc);
  node->InitSelf(node);
  Context detached{std::shared_ptr<const ContextNode>(node)};
  task::Go("detached", [f = std::move(f), detached = std::move(detached),
                        cleanups = std::move(cleanups), state]() mutable {
    // Clean-ups and the finished signal happen however f ends, also when it panics.
    struct Finish {
      std::vector<std::function<void()>>& cleanups;
      Task::State& state;
      ~Finish() {
        for (auto& c : cleanups) c();
        state.closed.Fire();
      }
    } finish{cleanups, *state};
    f(detached);
  });
  return Task(std::move(state));
}

const ContextNode* FromContext(const Context& ctx) {
  const ContextValue* v = ctx.node().Value(&kSelfKey);
  return v != nullptr ? static_cast<const ContextNode*>(v->value.get()) : nullptr;
}

HookRestorer ReplaceTestPanicForTesting(bool on) { return TestPanic().Replace(on); }

}  // namespace hov::detach
