#include "noctra/command/sandboxproxy/credentialkey/credentialkey.h"

#include <openssl/sha.h>

#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::credentialkey {
namespace {

namespace pb = brm::project_pb;

pb::TamselAuth Auth(const std::string& text) {
  pb::TamselAuth a;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &a)) << text;
  return a;
}

TEST(CredentialKeyTest, KnownDigests) {
  // "basic" + two line feeds: no parts and no hosts.
  EXPECT_EQ(Key(Auth("basic_auth {}")), "basic:7d5d7a90043815ec");
  EXPECT_EQ(Key(Auth(R"(rules { host: " Example.com " } rules { host: "api.example.com" }
                        header_auth { header: "X-Api-Key" value_prefix: "Token " })")),
            "apikey:eec3fe64e7b64ca3");
  EXPECT_TRUE(Key(nullptr).starts_with("unknown:"));
  EXPECT_EQ(Key(nullptr), Key(pb::TamselAuth()));
}

TEST(CredentialKeyTest, EquivalentEntriesShareAKey) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::string oauth = R"(provider: CUSTOM client_id: "c" auth_url: "https://a/x"
                               token_url: "https://a/t")";
  for (const Case& c : std::initializer_list<Case>{
           {R"(rules { host: "b.com" } rules { host: "a.com" } basic_auth {})",
            R"(rules { host: " A.COM" } rules { host: "b.com" } rules { host: "a.com" }
               rules { host: "" } basic_auth {})",
            true},
           {"rules { host: \"h\" } oauth2 { " + oauth + " scopes: \"b\" scopes: \"a\" }",
            "rules { host: \"h\" } oauth2 { " + oauth +
                " scopes: \"a\" scopes: \"b\" client_secret: \"new\" }",
            true},
           {R"(rules { host: "h" } token_auth {})",
            R"(rules { host: "h" }
               header_auth { header: "AUTHORIZATION" value_prefix: "Bearer " })",
            true},
           {R"(rules { host: "h" } header_auth { header: "X" value_prefix: "token " })",
            R"(rules { host: "h" } header_auth { header: "X" value_prefix: "Token " })", false},
           {"rules { host: \"h\" } oauth2 { " + oauth + " }",
            R"(rules { host: "h" } oauth2 { provider: GITHUB client_id: "c" auth_url: "https://a/x"
                                                token_url: "https://a/t" })",
            false},
           {R"(rules { host: "h" } basic_auth {})", R"(rules { host: "h2" } basic_auth {})",
            false},
       }) {
    EXPECT_EQ(Key(Auth(c.a)) == Key(Auth(c.b)), c.same) << c.a << "\n" << c.b;
  }
}

}  // namespace
}  // namespace hov::credentialkey
