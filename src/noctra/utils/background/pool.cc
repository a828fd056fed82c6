#include "noctra/utils/background/pool.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/container/flat_hash_map.h"
#include "absl/functional/any_invocable.h"
#include "base/context/context_node.h"
#include "base/debugging/stack_text.h"
#include "base/debugging/stacktrace.h"
#include "base/log/log.h"
#include "base/strfmt/strfmt.h"
#include "base/sync/select.h"
#include "base/task/task.h"
#include "base/time/time.h"
#include "context/detach/detach.h"

namespace hov::background {
namespace internal {

constexpr int kStackFrames = 5;

struct TaskState {
  std::optional<detach::Task> t;  // set before the body may run
  absl::once_flag cancel_once;
  std::array<void*, kStackFrames> pcs{};
  int num_pcs = 0;

  absl::Mutex mu;
  int next_id ABSL_GUARDED_BY(mu) = 0;
  bool cancelled ABSL_GUARDED_BY(mu) = false;
  std::unique_ptr<absl::flat_hash_map<int, absl::AnyInvocable<void()>>> after_funcs
      ABSL_GUARDED_BY(mu);

  void Cancel() {
    absl::call_once(cancel_once, [this] {
      t->Cancel();
      std::unique_ptr<absl::flat_hash_map<int, absl::AnyInvocable<void()>>> taken;
      {
        absl::MutexLock l(&mu);
        cancelled = true;
        taken = std::move(after_funcs);
      }
      if (taken == nullptr) return;
      for (auto& [id, f] : *taken) task::Go(std::move(f));
    });
  }

  // Registers f for cancellation. When the task is already cancelled, f runs at once: on this
  // thread when `inline_if_cancelled` (contexts register their own cancellation this way, so a
  // child of a cancelled task is cancelled before anyone can look at it), else on a new task.
  std::function<bool()> AddAfterFunc(absl::AnyInvocable<void()> f, bool inline_if_cancelled,
                                     const std::shared_ptr<TaskState>& self) {
    absl::ReleasableMutexLock l(&mu);
    if (cancelled) {
      l.Release();
      if (inline_if_cancelled) {
        f();
      } else {
        task::Go(std::move(f));
      }
      return [] { return false; };
    }
    if (after_funcs == nullptr) {
      after_funcs = std::make_unique<absl::flat_hash_map<int, absl::AnyInvocable<void()>>>();
    }
    int id = ++next_id;
    after_funcs->emplace(id, std::move(f));
    std::weak_ptr<TaskState> weak = self;
    return [weak, id] {
      std::shared_ptr<TaskState> s = weak.lock();
      if (s == nullptr) return false;
      absl::MutexLock l(&s->mu);
      return s->after_funcs != nullptr && s->after_funcs->erase(id) > 0;
    };
  }
};

struct PoolState {
  absl::Mutex mu;
  // Absent once the pool is closed.
  std::optional<absl::flat_hash_set<std::shared_ptr<TaskState>>> inflight ABSL_GUARDED_BY(mu);
};

namespace {

// The key under which a task's context answers with the task itself.
constexpr int kTaskCtxKey = 0;

// The context handed to a task's function (through a cancellable child): the detached context
// plus the task, which takes over AfterFunc registration so that cancelling the task cancels
// the child without a watcher of its own.
class TaskContextNode final : public ContextNode, public AfterFuncRegistrar {
 public:
  TaskContextNode(Context detached, std::shared_ptr<TaskState> task)
      : detached_(std::move(detached)), task_(std::move(task)) {
    self_.value = task_;
  }
  const Event& Done() const override { return detached_.Done(); }
  Error Err() const override { return detached_.Err(); }
  std::optional<absl::Time> Deadline() const override { return detached_.Deadline(); }
  const ContextValue* Value(const void* key) const override {
    if (key == &kTaskCtxKey) return &self_;
    return detached_.node().Value(key);
  }
  std::string DebugString() const override { return detached_.DebugString() + ".WithTask"; }
  std::function<bool()> RegisterAfterFunc(absl::AnyInvocable<void()> fn) const override {
    return task_->AddAfterFunc(std::move(fn), /*inline_if_cancelled=*/true, task_);
  }

 private:
  Context detached_;
  std::shared_ptr<TaskState> task_;
  ContextValue self_;
};

// Runs its function when it goes out of scope, also while unwinding.
template <class F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  ~Finally() { f_(); }

 private:
  F f_;
};

}  // namespace

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string StackLines(std::span<void* const> pcs, int max_frames) {
  std::string out;
  int n = 0;
  for (const debugging::Frame& f : debugging::SymbolizePCs(pcs)) {
    if (n++ == max_frames) break;
    out += Sprintf("%s() [%s:%d]\n", debugging::FunctionBaseName(f.function), BaseName(f.file),
                   f.line);
  }
  return out;
}

}  // namespace internal

using internal::PoolState;
using internal::TaskState;

void Task::Cancel() const {
  if (state_ != nullptr) state_->Cancel();
}

const Event& Task::Finished() const {
  return state_ != nullptr ? state_->t->Finished() : Event::Never();
}

std::function<bool()> Task::AfterFunc(std::function<void()> f) const {
  if (state_ == nullptr) return [] { return false; };
  return state_->AddAfterFunc(std::move(f), /*inline_if_cancelled=*/false, state_);
}

std::string Task::StartStack() const {
  if (state_ == nullptr) return "";
  return internal::StackLines({state_->pcs.data(), static_cast<size_t>(state_->num_pcs)},
                              internal::kStackFrames);
}

Pool::Pool() : state_(std::make_shared<PoolState>()) {}
Pool::~Pool() = default;

std::shared_ptr<Pool> NewPool() {
  auto p = std::make_shared<Pool>();
  absl::MutexLock l(&p->state_->mu);
  p->state_->inflight.emplace();
  return p;
}

Task Pool::Launch(const Context& ctx, std::function<void(const Context&)> fn) {
  auto task = std::make_shared<TaskState>();
  task->num_pcs = debugging::CapturePCsInto(task->pcs, /*skip=*/1);

  absl::MutexLock l(&state_->mu);
  auto started = std::make_shared<Event>();
  task->t = detach::RunDetached(
      ctx, [started, task, pool = state_, fn = std::move(fn)](const Context& detached) {
        started->Wait();
        auto [child, cancel] =
            WithCancel(Context(std::make_shared<internal::TaskContextNode>(detached, task)));
        internal::Finally cleanup([&, cancel = cancel] {
          cancel();
          task->Cancel();
          absl::MutexLock pl(&pool->mu);
          if (pool->inflight.has_value()) pool->inflight->erase(task);
        });
        fn(child);
      });
  if (state_->inflight.has_value()) {
    state_->inflight->insert(task);
  } else {
    task->Cancel();
  }
  started->Fire();
  return Task(std::move(task));
}

Error Pool::AwaitIdle(const Context& ctx) {
  for (;;) {
    std::vector<std::shared_ptr<TaskState>> pending;
    {
      absl::MutexLock l(&state_->mu);
      if (state_->inflight.has_value()) {
        pending.assign(state_->inflight->begin(), state_->inflight->end());
      }
    }
    if (pending.empty()) return nullptr;
    for (const auto& t : pending) {
      if (Select({OnRecv(t->t->Finished()), OnRecv(ctx.Done())}) == 1) return ctx.Err();
    }
  }
}

void Pool::Close() {
  std::vector<std::shared_ptr<TaskState>> taken;
  {
    absl::MutexLock l(&state_->mu);
    if (state_->inflight.has_value()) {
      taken.assign(state_->inflight->begin(), state_->inflight->end());
      state_->inflight.reset();
    }
  }
  const absl::Duration limit = max_close_time_;
  auto deadline = std::make_shared<Event>();
  Timer timer;
  if (limit > absl::ZeroDuration()) {
    Clock& c = clock != nullptr ? *clock : RealClock();
    timer = c.AfterFunc(limit, [deadline] { deadline->Fire(); });
  }
  for (const auto& t : taken) t->Cancel();
  bool timed_out = false;
  for (const auto& t : taken) {
    if (Select({OnRecv(t->t->Finished()), OnRecv(*deadline)}) == 1) {
      timed_out = true;
      break;
    }
  }
  if (timer) timer.Stop();
  // A deadline that fires once every wait is done ends nothing; nor does one that won the race
  // against the last task finishing.
  if (!timed_out) return;

  std::string text;
  int n = 0;
  for (const auto& t : taken) {
    if (t->t->Finished().HasFired()) continue;
    text += Sprintf("\n\nTask %d:\n%v", n++, Task(t).StartStack());
  }
  if (n == 0) return;
  log::Fatalf("Pool close took more than %v. %d unfinished tasks:%s", limit, n, text);
}

}  // namespace hov::background
