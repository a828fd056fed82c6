#include "base/logdebug/logdebug.h"

#include <string>

#include "base/errors/panic.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::logdebug {
namespace {

std::string* g_seen = nullptr;

TEST(LogdebugTest, InitialHookUnwindsWithTheMessage) {
  try {
    Fatal("CHECK failed: x");
    FAIL() << "the initial hook returned";
  } catch (const Panic& p) {
    EXPECT_THAT(p.what(), ::testing::HasSubstr("CHECK failed: x"));
  }
}

TEST(LogdebugTest, ReplacedHookSeesMessageAndCanBeRestored) {
  std::string seen;
  g_seen = &seen;
  {
    HookRestorer restore = ReplaceFatalHook([](std::string_view m) { *g_seen = std::string(m); });
    Fatal("boom");
    EXPECT_EQ(seen, "boom");
  }
  EXPECT_THROW(Fatal("again"), Panic);
  // An empty hook stands for the initial one.
  HookRestorer restore_empty = ReplaceFatalHook(nullptr);
  EXPECT_THROW(Fatal("empty"), Panic);
}

}  // namespace
}  // namespace hov::logdebug
