// Starting and wrapping work under a name. A process-wide task tracer may label tasks with these
// names; none is installed in this program, so SpawnNamed just starts a task and Wrap hands the
// function back unchanged. The indirection stays so that a tracer can be plugged in without
// touching the callers.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/context/context.h"
#include "base/hook/hook.h"

namespace hov::tracing {

// A traced unit of work: Claim runs on the task that does the work, before it starts; End runs
// when the work ends, however it ends.
class Task {
 public:
  virtual ~Task() = default;
  virtual void Claim() = 0;
  virtual void End() = 0;
};

class TaskTracer {
 public:
  virtual ~TaskTracer() = default;
  virtual std::shared_ptr<Task> SpawnTask(std::string_view name) = 0;
};

// Installs the process-wide tracer (null removes it) until the restorer goes.
HookRestorer ReplaceTaskTracer(std::shared_ptr<TaskTracer> tracer);

// The installed tracer's task for the name; null when no tracer is installed.
std::shared_ptr<Task> SpawnTask(std::string_view name);

// Starts fn on a new task and returns at once.
void SpawnNamed(std::string_view name, std::function<void()> fn);

// Returns fn itself when there is no tracer; otherwise a function that claims the task, calls fn
// and ends the task when fn returns or unwinds.
std::function<void()> Wrap(std::string_view name, std::function<void()> fn);
std::function<void(const Context&)> Wrap(std::string_view name,
                                         std::function<void(const Context&)> fn);

}  // namespace hov::tracing
