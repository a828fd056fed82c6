#include "noctra/utils/helpers/values.h"

#include "noctra/utils/engineerrors/errors.h"

namespace hov::noctra::utils {

Error ErrInteractionTimedOut() { return UserInteractionTimedOutError(); }

std::string_view ToolChoiceOptionName(ToolChoiceOptionEnum option) {
  for (const auto& [value, name] : ToolChoiceOptionNames) {
    if (value == option) return name;
  }
  return "";
}

void SetStainedHESK2CredsDisabled(bool) {}

std::string StainedHESK2CredsPath() { return ""; }

}  // namespace hov::noctra::utils
