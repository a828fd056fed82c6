#include "noctra/utils/runningtasks/templatefuncs.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "noctra/utils/promptfmt.h"
#include "noctra/utils/steputils/queries.h"
#include "noctra/utils/steputils/trajectory.h"

namespace hov::noctra::utils {

texttemplate::FuncMap GetTrajectoryUtilsTemplateFuncMap() {
  using texttemplate::MakeFunc;
  texttemplate::FuncMap funcs;
  funcs["add"] = MakeFunc("add", [](int64_t a, int64_t b) {
    // Wraps around like the machine integers templates are written for, never undefined.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  });
  funcs["GetNumToolCallsBetweenIndices"] = MakeFunc(
      "GetNumToolCallsBetweenIndices",
      [](std::shared_ptr<const ReadOnlyTrajectory> t, int start, int end) -> Result<int> {
        if (t == nullptr) return New("GetNumToolCallsBetweenIndices: no trajectory");
        // Indices past the last step count nothing; clamping keeps a huge end from spinning.
        return GetNumToolCallsBetweenIndices(*t, start, std::min(end, t->NumSteps()));
      });
  funcs["FormatWithXMLTag"] =
      MakeFunc("FormatWithXMLTag", [](std::string_view tag, std::vector<std::string> lines) {
        return FormatWithXMLTag(tag, lines);
      });
  return funcs;
}

}  // namespace hov::noctra::utils
