#include "base/text/source/source.h"

#include "base/strfmt/strfmt.h"
#include "gtest/gtest.h"

namespace hov::source {
namespace {

TEST(EditTest, EmptinessAndText) {
  Edit insert{{4, 4}, "x"};
  EXPECT_FALSE(insert.Empty());
  EXPECT_TRUE(insert.Range::Empty());
  EXPECT_EQ(insert.String(), "(4, 4)=>\"x\"");
  EXPECT_EQ(Sprintf("%v", insert), "(4, 4)=>\"x\"");
  EXPECT_TRUE((Edit{{4, 4}, ""}).Empty());
  Edit del{{1, 3}, ""};
  EXPECT_FALSE(del.Empty());
  EXPECT_EQ(del.Len(), 2);
  EXPECT_EQ(Edit({{0, 1}, "a\n\"b"}).String(), "(0, 1)=>\"a\\n\\\"b\"");
}

TEST(TokenKindTest, Names) {
  EXPECT_EQ(Sprintf("%v", TokenKind::kOther), "Other");
  EXPECT_EQ(Sprintf("%v", TokenKind::kBlockComment), "BlockComment");
  EXPECT_EQ(Sprintf("%s", TokenKind::kInvalidToken), "InvalidToken");
  EXPECT_EQ(Sprintf("%d", TokenKind::kLiteral), "6");
}

}  // namespace
}  // namespace hov::source
