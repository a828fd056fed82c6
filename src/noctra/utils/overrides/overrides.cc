#include "noctra/utils/overrides/overrides.h"

#include "noctra_pb/noctra.pb.h"

namespace hov::overrides {

std::string BuildOverridePrompt(std::string_view section,
                                const brm::noctra_pb::SectionOverrideConfig* config) {
  if (config == nullptr || !config->has_content() || config->content().empty() ||
      !config->has_mode()) {
    return std::string(section);
  }
  const std::string& content = config->content();
  switch (config->mode()) {
    case brm::noctra_pb::SECTION_OVERRIDE_MODE_OVERRIDE:
      return content;
    case brm::noctra_pb::SECTION_OVERRIDE_MODE_APPEND: {
      std::string out(section);
      out.push_back('\n');
      out += content;
      return out;
    }
    case brm::noctra_pb::SECTION_OVERRIDE_MODE_PREPEND: {
      std::string out = content;
      out.push_back('\n');
      out.append(section);
      return out;
    }
    default:  // unspecified or a value this build does not know
      return std::string(section);
  }
}

}  // namespace hov::overrides
