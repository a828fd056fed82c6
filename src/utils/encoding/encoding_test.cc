#include "utils/encoding/encoding.h"

#include <string>

#include "gtest/gtest.h"

namespace hov::utils {
namespace {

// "Les élèves étaient déjà là ..." in Latin-1: enough text for a confident guess.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {  // two-byte sequences only in this fixture
      out.push_back(static_cast<char>(((c & 0x1F) << 6) | (utf8[++i] & 0x3F)));
    }
  }
  return out;
}

TEST(GetUTF8EncodingTest, ValidUTF8KeepsBOMUnlessAskedToDropIt) {
  const std::string text = "\xEF\xBB\xBFh\xC3\xA9llo";
  Result<std::string> kept = GetUTF8Encoding(text);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, text);
  Result<std::string> dropped = BytesToUTF8NoBom(text);
  ASSERT_TRUE(dropped.ok());
  EXPECT_EQ(*dropped, "h\xC3\xA9llo");
}

TEST(GetUTF8EncodingTest, DecodesLatin1) {
  const std::string utf8 =
      "Les \xC3\xA9l\xC3\xA8ves \xC3\xA9taient d\xC3\xA9j\xC3\xA0 l\xC3\xA0 quand le "
      "ma\xC3\xAEtre est arriv\xC3\xA9. Ils ont ouvert leurs cahiers et ont \xC3\xA9" "crit "
      "la le\xC3\xA7on du jour sur la g\xC3\xA9ographie de la r\xC3\xA9gion, tr\xC3\xA8s "
      "int\xC3\xA9ressante pour tout le monde, m\xC3\xAAme pour les plus \xC3\xA2g\xC3\xA9s.\n";
  const std::string latin1 = Latin1(utf8);
  ASSERT_NE(latin1, utf8);
  Result<std::string> decoded = BytesToUTF8NoBom(latin1);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(*decoded, utf8);
}

TEST(GetUTF8EncodingTest, TooLittleEvidenceIsAnError) {
  Result<std::string> r = GetUTF8Encoding("abc\x81");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(Is(r.error(), ErrCharsetLowConfidence)) << r.error().Message();
}

TEST(UTF8Test, VerifyAndReplace) {
  EXPECT_TRUE(VerifiedUTF8("ok \xC3\xA9").ok());
  Result<std::string> bad = VerifiedUTF8("a\xFF");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "bytes are not valid utf8");
  EXPECT_EQ(ToValidUTF8StringWithReplacement("a\xFF\xFE" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToValidUTF8WithReplacement("\xC3(x\xE2\x82"), "\xEF\xBF\xBD(x\xEF\xBF\xBD");
  EXPECT_EQ(ToValidUTF8StringWithReplacement("fine"), "fine");
}

}  // namespace
}  // namespace hov::utils
