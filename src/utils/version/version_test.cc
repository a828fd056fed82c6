#include "utils/version/version.h"

#include <string>

#include "gtest/gtest.h"

namespace hov::utils {
namespace {

TEST(ParseVersionTest, Table) {
  struct Case {
    std::string text;
    bool even_minor;
    std::string want;  // normalised form, or "" when parsing fails
    std::string error;  // expected error text when it fails
  };
  const Case cases[] = {
      {"Visual Studio Code 1.95.3", false, "1.95.3", ""},
      {"2024.3.1", true, "2024.2.1", ""},
      {"2024.2.1", true, "2024.2.1", ""},
      {"2024.3.1", false, "2024.3.1", ""},
      {"1.2.3-beta.1x", false, "1.2.3-beta.1x", ""},
      {"1.2.3-rc.1+sha.abc", false, "1.2.3-rc.1+sha.abc", ""},
      {"1.2.3+build.007", false, "1.2.3+build.007", ""},
      {"0.0.0", false, "0.0.0", ""},
      {"1.2.3-beta.01", false, "", "non-zero numeric identifiers cannot start with 0: 01"},
      {"1.2", false, "", "failed to parse version 1.2: must have exactly major.minor.patch"},
      {"1.2.3.4", false, "",
       "failed to parse version 1.2.3.4: must have exactly major.minor.patch"},
      {"1.02.3", false, "",
       "failed to parse minor version: non-zero numeric identifiers cannot start with 0: 02"},
      {"1.2.3+", false, "", "identifier cannot be empty string"},
      {"1.2.3-be_ta", false, "", "invalid character \"_\" in identifier be_ta"},
      {"1.x.3", false, "",
       "failed to parse minor version: strconv.ParseUint: parsing \"x\": invalid syntax"},
      {"18446744073709551616.0.0", false, "",
       "failed to parse major version: strconv.ParseUint: parsing \"18446744073709551616\": "
       "value out of range"},
      // Build is checked before pre-release, pre-release before the core.
      {"1.2-x_y+a_b", false, "", "invalid character \"_\" in identifier a_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Version> v = ParseVersion(c.text, c.even_minor);
    if (c.want.empty()) {
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(v.ok()) << v.error().Message();
    EXPECT_EQ(v->String(), c.want);
  }
}

TEST(ParseVersionTest, IdentifierKinds) {
  Result<Version> v = ParseVersion("1.2.3-alpha.7.x-y", false);
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->pre_release.size(), 3u);
  EXPECT_NE(dynamic_cast<const StrIdentifier*>(v->pre_release[0].get()), nullptr);
  auto* seven = dynamic_cast<const IntIdentifier*>(v->pre_release[1].get());
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->value, 7u);
  EXPECT_EQ(v->pre_release[2]->String(), "x-y");
}

TEST(ParseIdeVersionTest, Table) {
  struct Case {
    std::string product, ide, ext, want;
    bool error;
  };
  const Case cases[] = {
      {"CLI ", "dev", "", "dev", false},
      {"hub", "nightly", "", "nightly", false},
      {"ide", "not-a-version", "1.3.0", "1.2.0", false},
      {" IDE", "2024.3.2", "9.9.9", "2024.2.2", false},
      {"vscode", "Visual Studio Code 1.95.3", "", "1.95.3", false},
      {"vscode", "weird", "", "weird", true},
      {"ide", "bad", "also bad", "bad", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product + "/" + c.ide);
    auto [text, err] = ParseIdeVersion(c.product, c.ide, c.ext);
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(static_cast<bool>(err), c.error);
    if (c.error) {
      EXPECT_EQ(err.Message().rfind("failed to parse IDE version " + c.ide + " for product " +
                                        c.product + ": ",
                                    0),
                0u)
          << err.Message();
    }
  }
}

}  // namespace
}  // namespace hov::utils
