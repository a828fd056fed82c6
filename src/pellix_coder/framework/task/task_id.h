// Task ids: a step that runs in the background is named "<conversation id>/task-<step index>";
// the part after the last slash ("task-<step index>") is the local id a conversation uses for
// its own tasks.
#pragma once

#include <string>
#include <string_view>

#include "base/errors/errors.h"

// Under framework:: because hov::task is the runtime's own task (thread) package.
namespace hov::framework::task {

// "%s/task-%d".
std::string TaskID(std::string_view conversation_id, int step_index);

struct ParsedTaskID {
  std::string conversation_id;
  int step_index = 0;
  // When only the local part is bad, conversation_id is still filled in.
  Error err;
};

// Splits at the last "/": "invalid task ID format: %q" without one; otherwise the local part's
// error from ParseLocalTaskID.
ParsedTaskID ParseTaskID(std::string_view task_id);

// "task-" followed by a decimal integer with an optional sign. Errors: "invalid local task ID
// format: %q" and "invalid step index in local task ID %q: %w" (the number's parse error).
Result<int> ParseLocalTaskID(std::string_view local_id);

}  // namespace hov::framework::task
