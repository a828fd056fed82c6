#include "utils/http/header.h"

#include "gtest/gtest.h"
#include "utils/http/url.h"

namespace hov::utils::http {
namespace {

TEST(HeaderTest, NamesMatchWithoutCaseAndKeepEveryValue) {
  Header h;
  h.Add("Set-Cookie", "a=1");
  h.Add("set-cookie", "b=2");
  h.Add("X-Other", "x");
  EXPECT_EQ(h.Get("SET-COOKIE"), "a=1");
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  h.Set("SET-cookie", "c=3");
  EXPECT_EQ(h.Values("set-cookie"), std::vector<std::string>{"c=3"});
  h.Del("x-other");
  EXPECT_FALSE(h.Has("X-Other"));
  EXPECT_EQ(h.Get("X-Other"), "");
  EXPECT_EQ(h.fields().size(), 1u);
}

TEST(HeaderTest, FieldChecksRefuseWhatWouldSplitTheHead) {
  struct Case {
    std::string text;
    bool name_ok;
    bool value_ok;
  } cases[] = {
      {"Content-Type", true, true},
      {"a!#$%&'*+-.^_`|~9", true, true},
      {"", false, true},
      {"Two Words", false, true},
      {"Colon:", false, true},
      {"tab\there", false, true},
      {"evil\r\nX-Injected: 1", false, false},
      {"lf\nonly", false, false},
      {std::string("nul\0byte", 8), false, false},
      {"del\x7f", false, false},
      {"caf\xc3\xa9", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidHeaderFieldName(c.text), c.name_ok) << c.text;
    EXPECT_EQ(ValidHeaderFieldValue(c.text), c.value_ok) << c.text;
  }
}

TEST(URLTest, RedactDropsUserInformationQueryAndFragment) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://host/p", "https://host/p"},
      {"https://me:s3cret@host:8443/p?token=abc#frag", "https://host:8443/p"},
      {"http://me@host", "http://host"},
      {"http://host/a@b", "http://host/a@b"},           // an @ in the path is no userinfo
      {"http://host/?next=http://u:p@x", "http://host/"},  // nor one in the query
      {"http://a:b@c@host/x", "http://host/x"},
      {"not a url?secret=1", "not a url"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactURL(c.in), c.want) << c.in;
}

TEST(URLTest, ParseResolveAndHostRule) {
  Result<URLParts> parts = ParseURL("HTTPS://User:pw@Example.COM:8080/x");
  ASSERT_TRUE(parts.ok()) << parts.error().Message();
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->host, "example.com");
  EXPECT_EQ(ParseURL("http://[::1]:80/")->host, "::1");
  EXPECT_TRUE(Is(ParseURL("http://exa mple.com/").error(), ErrInvalidURL));
  EXPECT_TRUE(Is(ParseURL(std::string("http://a\0b/", 11)).error(), ErrInvalidURL));

  EXPECT_EQ(*ResolveReference("http://h/a/b?q", "../c"), "http://h/c");
  EXPECT_EQ(*ResolveReference("http://h/a", "https://o/x"), "https://o/x");
  EXPECT_EQ(*ResolveReference("http://h/a", "//o/y"), "http://o/y");

  EXPECT_TRUE(IsDomainOrSubdomain("api.example.com", "example.com"));
  EXPECT_TRUE(IsDomainOrSubdomain("Example.com", "example.COM"));
  EXPECT_FALSE(IsDomainOrSubdomain("badexample.com", "example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("example.com", "api.example.com"));
}

}  // namespace
}  // namespace hov::utils::http
