// The one-line text of what a step is doing, for status displays and agent lists.
#pragma once

#include <string>

namespace pellix_coder {
class Step;
}  // namespace pellix_coder

namespace hov::noctra::utils {

// The first non-empty of: the task title, the metadata's tool summary, a generic step's
// "toolSummary" argument, the title of a generic step's render information. "" for null.
std::string GetStepActivitySummary(const pellix_coder::Step* step);

}  // namespace hov::noctra::utils
