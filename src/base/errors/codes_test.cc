#include "base/errors/codes.h"

#include <gtest/gtest.h>

#include "base/strfmt/strfmt.h"

namespace hov {
namespace {

TEST(CodesTest, TextTable) {
  struct Case {
    int32_t code;
    const char* enum_name;
    const char* code_text;
    const char* plain;    // nullptr: none
    const char* connect;  // nullptr: none
  } cases[] = {
      {0, "OK", "OK", nullptr, nullptr},
      {1, "CANCELLED", "cancelled", "canceled", "canceled"},
      {3, "INVALID_ARGUMENT", "invalid_argument", "invalid argument", "invalid_argument"},
      {4, "DEADLINE_EXCEEDED", "deadline_exceeded", "deadline exceeded", "deadline_exceeded"},
      {9, "FAILED_PRECONDITION", "failed_precondition", "failed precondition",
       "failed_precondition"},
      {15, "DATA_LOSS", "data_loss", "data loss", "data_loss"},
      {16, "UNAUTHENTICATED", "unauthenticated", "unauthenticated", "unauthenticated"},
      {20, "DO_NOT_USE_RESERVED_FOR_FUTURE_EXPANSION_USE_DEFAULT_IN_SWITCH_INSTEAD_",
       "do_not_use_reserved_for_future_expansion_use_default_in_switch_instead_", nullptr,
       nullptr},
      {17, "17", "17", nullptr, nullptr},
      {-1, "-1", "-1", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(codes::EnumName(c.code), c.enum_name);
    EXPECT_EQ(codes::CodeText(c.code), c.code_text);
    auto plain = codes::PlainText(c.code);
    EXPECT_EQ(plain.has_value(), c.plain != nullptr);
    if (plain && c.plain) {
      EXPECT_EQ(*plain, c.plain);
    }
    auto connect = codes::ConnectName(c.code);
    EXPECT_EQ(connect.has_value(), c.connect != nullptr);
    if (connect && c.connect) {
      EXPECT_EQ(*connect, c.connect);
    }
  }
  EXPECT_EQ(codes::PlainTextOrCode(20), "code 20");
  EXPECT_EQ(codes::FromConnectName("permission_denied"), Code::kPermissionDenied);
  EXPECT_FALSE(codes::FromConnectName("cancelled").has_value());
  EXPECT_EQ(static_cast<int>(Code::kDoNotUse), 20);
  EXPECT_EQ(Sprintf("%v %d", Code::kNotFound, Code::kNotFound), "NOT_FOUND 5");
}

}  // namespace
}  // namespace hov
