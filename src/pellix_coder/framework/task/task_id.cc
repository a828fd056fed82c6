#include "pellix_coder/framework/task/task_id.h"

#include <cstdint>

#include "base/strconv/strconv.h"
#include "base/strfmt/strfmt.h"

namespace hov::framework::task {

namespace {

inline constexpr std::string_view kLocalPrefix = "task-";

}  // namespace

std::string TaskID(std::string_view conversation_id, int step_index) {
  return Sprintf("%s/task-%d", conversation_id, step_index);
}

ParsedTaskID ParseTaskID(std::string_view task_id) {
  ParsedTaskID out;
  const size_t slash = task_id.rfind('/');
  if (slash == std::string_view::npos) {
    out.err = Errorf("invalid task ID format: %q", task_id);
    return out;
  }
  out.conversation_id = std::string(task_id.substr(0, slash));
  Result<int> idx = ParseLocalTaskID(task_id.substr(slash + 1));
  if (!idx.ok()) {
    out.err = idx.error();
    return out;
  }
  out.step_index = *idx;
  return out;
}

Result<int> ParseLocalTaskID(std::string_view local_id) {
  if (local_id.size() < kLocalPrefix.size() || !local_id.starts_with(kLocalPrefix)) {
    return Errorf("invalid local task ID format: %q", local_id);
  }
  Result<int> idx = strconv::Atoi(local_id.substr(kLocalPrefix.size()));
  if (!idx.ok()) {
    return Errorf("invalid step index in local task ID %q: %w", local_id, idx.error());
  }
  return *idx;
}

}  // namespace hov::framework::task
