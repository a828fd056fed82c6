#include "pellix_coder/framework/task/task_id.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "base/strfmt/strfmt.h"

namespace hov::framework::task {

namespace {

inline constexpr std::string_view kLocalPrefix = "task-";

// A decimal int with an optional sign, as the platform's Atoi reads it.
Result<int> Atoi(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return NewNumError("Atoi", std::string(s), ErrSyntax);
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (end != digits.data() + digits.size() || ec == std::errc::invalid_argument) {
    // from_chars stops at the first non-digit; any leftover is a syntax error even when the
    // digits before it overflowed.
    for (char c : digits) {
      if (c < '0' || c > '9') return NewNumError("Atoi", std::string(s), ErrSyntax);
    }
  }
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
  if (ec == std::errc::result_out_of_range || magnitude > limit) {
    return NewNumError("Atoi", std::string(s), ErrRange);
  }
  return negative ? static_cast<int>(-static_cast<int64_t>(magnitude))
                  : static_cast<int>(magnitude);
}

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
  Result<int> idx = Atoi(local_id.substr(kLocalPrefix.size()));
  if (!idx.ok()) {
    return Errorf("invalid step index in local task ID %q: %w", local_id, idx.error());
  }
  return *idx;
}

}  // namespace hov::framework::task
