#include "base/stackdump/stackdump.h"

#include <string>

#include "absl/base/attributes.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::stackdump {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

ABSL_ATTRIBUTE_NOINLINE std::string TextFromHere(int skip) {
  std::string s = CallerText(skip);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return s;
}

ABSL_ATTRIBUTE_NOINLINE std::string OuterTextSkippingInner() {
  std::string s = TextFromHere(1);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return s;
}

ABSL_ATTRIBUTE_NOINLINE std::string Recurse(int n) {
  std::string s = n == 0 ? CallerText(0) : Recurse(n - 1);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return s;
}

ABSL_ATTRIBUTE_NOINLINE ArgStack WithArgsFromHere() {
  ArgStack s = CallerWithArgs(0);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return s;
}

std::vector<std::string> Lines(const std::string& s) { return absl::StrSplit(s, '\n'); }

TEST(CallerTextTest, StartsWithHeaderThenCallersFrame) {
  std::vector<std::string> lines = Lines(TextFromHere(0));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines[0], StartsWith("thread "));
  EXPECT_THAT(lines[0], ::testing::EndsWith("[running]:"));
  EXPECT_THAT(lines[1], HasSubstr("TextFromHere"));
  EXPECT_THAT(lines[2], HasSubstr("stackdump_test.cc:"));
}

TEST(CallerTextTest, SkipDropsFramesAboveCaller) {
  std::vector<std::string> lines = Lines(OuterTextSkippingInner());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("OuterTextSkippingInner"));
  EXPECT_THAT(OuterTextSkippingInner(), ::testing::Not(HasSubstr("TextFromHere")));
}

TEST(CallerTextTest, DeepStacksComeBackWhole) {
  // Far more than 256 frames and 1024 bytes of text.
  std::string text = Recurse(400);
  size_t recursions = 0;
  for (size_t p = 0; (p = text.find("Recurse(", p)) != std::string::npos; ++p) ++recursions;
  EXPECT_EQ(recursions, 401u);
}

TEST(CallerWithArgsTest, TextAndAddressesCoverTheSameFrames) {
  ArgStack s = WithArgsFromHere();
  std::vector<std::string> lines = Lines(s.Text);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("WithArgsFromHere"));
  ASSERT_FALSE(s.PC.empty());
  Stack st{{s.PC.front()}};
  EXPECT_THAT(st.String(), StartsWith("hov::stackdump::(anonymous namespace)::WithArgsFromHere()\n\t"));
  EXPECT_EQ(s.String(), s.Text);
}

TEST(PruneFramesTest, Table) {
  const std::string text = "thread 7 [running]:\nf(...)\n\ta.cc:1 +0x1\ng(...)\n\tb.cc:2 +0x2\n\n";
  struct Case {
    std::string in;
    int frames;
    std::string want;
  } cases[] = {
      {text, 0, text},
      {text, 1, "thread 7 [running]:\ng(...)\n\tb.cc:2 +0x2\n\n"},
      {text, 2, "thread 7 [running]:\n\n"},
      {text, 9, "thread 7 [running]:\n\n"},  // more than the stack has: header (and end) only
      {"no newline", 3, "no newline"},
      {"h:\nf()\n\tx.cc:1", 5, "h:\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PruneFrames(c.in, c.frames), c.want) << c.in << " / " << c.frames;
  }
}

TEST(StackTest, RendersFramesOfOurCode) {
  std::vector<uintptr_t> pcs = CallerPC(0);
  ASSERT_FALSE(pcs.empty());
  std::string text = Stack{pcs}.String();
  EXPECT_THAT(text, HasSubstr("StackTest_RendersFramesOfOurCode_Test::TestBody()\n\t"));
  EXPECT_THAT(text, HasSubstr("stackdump_test.cc:"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("base/stackdump/stackdump.cc")));
}

}  // namespace
}  // namespace hov::stackdump
