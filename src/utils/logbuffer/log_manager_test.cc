#include "utils/logbuffer/log_manager.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::logbuffer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(LogManagerTest, KeepsTheNewestLinesOldestFirst) {
  auto m = NewLogManager();
  logsink::Meta meta{};
  EXPECT_TRUE(m->Enabled(meta));
  EXPECT_THAT(m->GetLogs(), IsEmpty());

  m->Emit(meta, "a");
  m->Emit(meta, "");  // an empty line is still a line
  EXPECT_THAT(m->GetLogs(), ElementsAre("a", ""));

  auto full = NewLogManager();
  for (int i = 0; i < 501; ++i) full->Emit(meta, std::to_string(i));
  auto logs = full->GetLogs();
  ASSERT_EQ(logs.size(), 500u);
  EXPECT_EQ(logs.front(), "1");
  EXPECT_EQ(logs.back(), "500");
}

TEST(LogManagerTest, CutsLongLinesAroundAMarker) {
  auto m = NewLogManager();
  logsink::Meta meta{};
  const std::string exact(400, 'x');
  const std::string longer = std::string(200, 'h') + "M" + std::string(200, 't');
  auto [n, err] = m->Emit(meta, longer);
  EXPECT_EQ(n, 401);
  EXPECT_FALSE(err);
  m->Emit(meta, exact);
  auto logs = m->GetLogs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], std::string(200, 'h') + "(truncated...)" + std::string(200, 't'));
  EXPECT_EQ(logs[0].size(), 414u);
  EXPECT_EQ(logs[1], exact);
}

}  // namespace
}  // namespace hov::logbuffer
