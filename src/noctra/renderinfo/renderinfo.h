// One-line titles for displays that cannot draw a step's render information richly, and the
// sentence-style lowering of a title's first word.
#pragma once

#include <string>
#include <string_view>

namespace brm::noctra_pb {
class StepRenderInfo;
}  // namespace brm::noctra_pb

namespace hov::renderinfo {

// The title parts joined with single blanks (texts, agent titles, and the file name of each
// file once), falling back to `title`, after `title_prefix` when set. "" for null.
std::string FormatTitle(const brm::noctra_pb::StepRenderInfo* info);

// The text with its first character lowered, unless that character is not an upper-case
// letter or is followed by another upper-case letter (acronyms such as "URL" stay).
std::string LowerFirst(std::string_view s);

}  // namespace hov::renderinfo
