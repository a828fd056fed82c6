#include "utils/tracing/tracing.h"

#include <atomic>
#include <utility>

#include "base/task/task.h"

namespace hov::tracing {
namespace {

// Unset: no tracer.
constinit Hook<std::shared_ptr<TaskTracer>> g_tracer;

// Ends the task on every way out of the wrapped function, unwinding included.
struct EndOnExit {
  Task* task;
  ~EndOnExit() { task->End(); }
};

}  // namespace

HookRestorer ReplaceTaskTracer(std::shared_ptr<TaskTracer> tracer) {
  return g_tracer.Replace(std::move(tracer));
}

std::shared_ptr<Task> SpawnTask(std::string_view name) {
  std::shared_ptr<TaskTracer> tracer = g_tracer.Get();
  if (tracer == nullptr) return nullptr;
  return tracer->SpawnTask(name);
}

void SpawnNamed(std::string_view name, std::function<void()> fn) {
  std::shared_ptr<Task> t = SpawnTask(name);
  if (t == nullptr) {
    task::Go(std::move(fn));
    return;
  }
  task::Go([t = std::move(t), fn = std::move(fn)] {
    t->Claim();
    EndOnExit end{t.get()};
    fn();
  });
}

std::function<void()> Wrap(std::string_view name, std::function<void()> fn) {
  std::shared_ptr<Task> t = SpawnTask(name);
  if (t == nullptr) return fn;
  return [t = std::move(t), fn = std::move(fn)] {
    t->Claim();
    EndOnExit end{t.get()};
    fn();
  };
}

std::function<void(const Context&)> Wrap(std::string_view name,
                                         std::function<void(const Context&)> fn) {
  std::shared_ptr<Task> t = SpawnTask(name);
  if (t == nullptr) return fn;
  return [t = std::move(t), fn = std::move(fn)](const Context& ctx) {
    t->Claim();
    EndOnExit end{t.get()};
    fn(ctx);
  };
}

}  // namespace hov::tracing
