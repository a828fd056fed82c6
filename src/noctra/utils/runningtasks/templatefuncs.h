// The trajectory helpers offered to prompt templates.
#pragma once

#include "base/texttemplate/value.h"

namespace hov::noctra::utils {

// A new map with:
//   "add" (int, int) -> int: the sum;
//   "GetNumToolCallsBetweenIndices" (trajectory, start int, end int) -> int: the steps in
//     [start, end) that carry a tool call; the trajectory is a template object holding a
//     std::shared_ptr<const ReadOnlyTrajectory>;
//   "FormatWithXMLTag" (tag string, lines list of strings) -> string: the lines inside the tag.
texttemplate::FuncMap GetTrajectoryUtilsTemplateFuncMap();

}  // namespace hov::noctra::utils
