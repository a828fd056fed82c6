#include "noctra/utils/overrides/overrides.h"

#include <optional>

#include <gtest/gtest.h>

#include "noctra_pb/noctra.pb.h"

namespace hov::overrides {
namespace {

using brm::noctra_pb::SectionOverrideConfig;
using brm::noctra_pb::SectionOverrideMode;

TEST(BuildOverridePrompt, AppliesTheMode) {
  struct Case {
    std::optional<int> mode;
    std::optional<std::string> content;
    const char* want;
  };
  const Case cases[] = {
      {brm::noctra_pb::SECTION_OVERRIDE_MODE_APPEND, "B", "A\nB"},
      {brm::noctra_pb::SECTION_OVERRIDE_MODE_PREPEND, "B", "B\nA"},
      {brm::noctra_pb::SECTION_OVERRIDE_MODE_OVERRIDE, "B", "B"},
      {brm::noctra_pb::SECTION_OVERRIDE_MODE_OVERRIDE, "", "A"},
      {brm::noctra_pb::SECTION_OVERRIDE_MODE_APPEND, std::nullopt, "A"},
      {brm::noctra_pb::SECTION_OVERRIDE_MODE_UNSPECIFIED, "B", "A"},
      {std::nullopt, "B", "A"},
      {42, "B", "A"},  // a mode this build does not know
  };
  for (const Case& c : cases) {
    SectionOverrideConfig config;
    if (c.mode) config.set_mode(static_cast<SectionOverrideMode>(*c.mode));
    if (c.content) config.set_content(*c.content);
    EXPECT_EQ(BuildOverridePrompt("A", &config), c.want)
        << (c.mode ? *c.mode : -1) << " " << c.content.value_or("<none>");
  }
  EXPECT_EQ(BuildOverridePrompt("A", nullptr), "A");
}

}  // namespace
}  // namespace hov::overrides
