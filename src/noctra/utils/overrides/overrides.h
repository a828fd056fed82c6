// Prompt sections that a configuration may replace or extend.
#pragma once

#include <string>
#include <string_view>

namespace brm::noctra_pb {
class SectionOverrideConfig;
}

namespace hov::overrides {

// The section with the configured override applied: OVERRIDE gives the content alone, APPEND
// "section\ncontent", PREPEND "content\nsection". No config, an empty or absent content, or an
// unspecified or unknown mode leave the section unchanged.
std::string BuildOverridePrompt(std::string_view section,
                                const brm::noctra_pb::SectionOverrideConfig* config);

}  // namespace hov::overrides
