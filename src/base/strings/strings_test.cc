#include "base/strings/strings.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::strings {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ASCII, CaseMappingLeavesOtherBytesAlone) {
  EXPECT_EQ(ToLowerASCII("HeLLo-Ä@[`{"), "hello-Ä@[`{");
  EXPECT_EQ(ToUpperASCII("hello-ä"), "HELLO-ä");
  EXPECT_TRUE(EqualFoldASCII("Content-Type", "content-TYPE"));
  EXPECT_FALSE(EqualFoldASCII("Ä", "ä"));
  EXPECT_FALSE(EqualFoldASCII("a", "ab"));
}

TEST(Unicode, IsSpace) {
  for (char32_t r : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680',
                     U'\u2000', U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f',
                     U'\u3000'}) {
    EXPECT_TRUE(IsSpace(r)) << static_cast<uint32_t>(r);
  }
  for (char32_t r : {U'a', U'\0', U'\x1c', U'\u200b', U'\ufeff', U'\ufffd', U'\u180e'}) {
    EXPECT_FALSE(IsSpace(r)) << static_cast<uint32_t>(r);
  }
}

TEST(Unicode, TrimSpaceAndFields) {
  EXPECT_EQ(TrimSpace(" \t\u00a0 a b\u3000\n"), "a b");
  EXPECT_EQ(TrimSpace("\u2028"), "");
  EXPECT_EQ(TrimSpace("\xff a \xff"), "\xff a \xff");  // an invalid byte is not space
  EXPECT_EQ(TrimSpace(" \xc2"), "\xc2");             // nor is a cut-off sequence

  EXPECT_THAT(Fields("  a \u00a0bc\td\u2003 "), ElementsAre("a", "bc", "d"));
  EXPECT_THAT(Fields("one"), ElementsAre("one"));
  EXPECT_THAT(Fields("x\xffy z"), ElementsAre("x\xffy", "z"));
  EXPECT_THAT(Fields(" \u0085 "), IsEmpty());
  EXPECT_THAT(Fields(""), IsEmpty());
}

TEST(Unicode, ToLowerAndEqualFold) {
  EXPECT_EQ(ToLower("ÄÖÜ Straße ΣΑΣ"), "äöü straße σασ");  // simple mapping: no final sigma
  EXPECT_EQ(ToLower("A\xffZ"), "a\uFFFDz");
  EXPECT_EQ(ToLower("PLAIN"), "plain");

  EXPECT_TRUE(EqualFold("Go", "GO"));
  EXPECT_TRUE(EqualFold("\u017f", "S"));        // long s
  EXPECT_TRUE(EqualFold("\u212a", "k"));        // Kelvin sign
  EXPECT_TRUE(EqualFold("ÄRGER", "ärger"));
  EXPECT_FALSE(EqualFold("straße", "STRASSE"));  // no multi-character folding
  EXPECT_FALSE(EqualFold("a", "a "));
  EXPECT_TRUE(EqualFold("\xff", "\xfe"));  // both read as U+FFFD
}

}  // namespace
}  // namespace hov::strings
