#include "noctra/utils/pluginauth/pluginauth.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/noctra/plugins.h"
#include "noctra_pb/noctra.pb.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::noctra::utils {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace pb = brm::project_pb;

PluginAuthProvider Provider(const std::string& provider_json) {
  Result<PluginAuthFile> f =
      DecodePluginAuthFile(R"({"providers":{"p":)" + provider_json + "}}", /*strict=*/true);
  EXPECT_TRUE(f.ok()) << provider_json << ": " << f.error().Message();
  return f.ok() ? f->Providers.at("p") : PluginAuthProvider();
}

std::string ErrText(const Error& err) { return err ? err.Message() : ""; }

TEST(PluginAuthValidateTest, ChecksInOrder) {
  struct Case {
    std::string provider;
    std::string want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"type":"api_key"})", R"(missing required field "domains")"},
           {R"({"type":"bogus","domains":["a", " "]})", R"(empty domain in "domains")"},
           {R"({"type":"oauth2","domains":["a"],"optional":true})",
            R"(optional is only supported for "api_key" providers, got "oauth2")"},
           {R"({"type":"oauth2","domains":["a"]})",
            R"(type "oauth2" requires an "oauth2" section)"},
           {R"({"type":"oauth2","domains":["a"],"oauth2":{"authorizeUrl":"x","tokenUrl":"y"}})",
            "oauth2.clientId is required"},
           {R"({"type":"oauth2","domains":["a"],"oauth2":{"clientId":"c","tokenUrl":"y"}})",
            "oauth2.authorizeUrl and oauth2.tokenUrl are required"},
           {R"({"type":"oauth2","domains":["a"],
                "oauth2":{"clientId":"c","authorizeUrl":"file:///etc/passwd",
                          "tokenUrl":"https://a/t"}})",
            "oauth2.authorizeUrl must be a valid https URL"},
           {R"({"type":"oauth2","domains":["a"],
                "oauth2":{"clientId":"c","authorizeUrl":"x","tokenUrl":"https://a/t"}})",
            "oauth2.authorizeUrl must be a valid https URL"},
           {R"({"type":"oauth2","domains":["a"],
                "oauth2":{"clientId":"c","authorizeUrl":"https://a/a","tokenUrl":"http://a/t"}})",
            "oauth2.tokenUrl must be a valid https URL"},
           {R"({"type":"oauth2","domains":["a"],
                "oauth2":{"clientId":"c","authorizeUrl":"https://a/a","tokenUrl":"https:///t"}})",
            "oauth2.tokenUrl must be a valid https URL"},
           {R"({"type":"api_key","domains":["a"],"optional":true,"mcpServers":["s"]})",
            R"(optional providers cannot bind "mcpServers")"},
           {R"({"type":"API_KEY","domains":["a"]})",
            R"(unsupported provider type "API_KEY" (want "oauth2" or "api_key"))"},
           {R"({"type":"api_key","domains":["a"],"delivery":"header"})",
            R"(unsupported delivery "header" (want "" or "env"))"},
           {R"({"type":"api_key","domains":["a"],"delivery":"env"})",
            R"(delivery "env" requires a non-empty "env" map)"},
           {R"({"type":"api_key","domains":["a"],"identity":{"url":"https://a/me"}})",
            R"(identity requires both "url" and "jsonPath")"},
           {R"({"type":"api_key","domains":["a"],"identity":{"url":"http://a/","jsonPath":"x"}})",
            "identity.url must be a valid https URL"},
           {R"({"type":"api_key","domains":["*.e.com"],
                "identity":{"url":"https://e.com/me","jsonPath":"x"}})",
            R"(identity.url host "e.com" is not within the provider's domains)"},
           {R"({"type":"api_key","domains":["a"],"clis":["gh","  "]})",
            R"(empty entry in "clis")"},
           // Valid ones.
           {R"({"type":"oauth2","domains":["a"],
                "oauth2":{"clientId":"c","authorizeUrl":"HTTPS://a/a",
                          "tokenUrl":"https://a:8443/t"}})",
            ""},
           {R"({"type":"api_key","domains":["a"],"optional":true})", ""},
           {R"({"type":"api_key","domains":[" *.e.com "],
                "identity":{"url":"https://api.e.com:8443/me","jsonPath":"x"}})",
            ""},
       }) {
    EXPECT_EQ(ErrText(Provider(c.provider).Validate()), c.want) << c.provider;
  }
}

TEST(PluginAuthTranslateTest, APIKeyHeaders) {
  struct Case {
    std::string api_key;  // the "apiKey" member, or empty for none
    std::string header;
    std::string prefix;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "Authorization", "Bearer "},
           {R"({"header":"X-Api-Key"})", "X-Api-Key", ""},
           {R"({"header":"X-Api-Key","valuePrefix":"K "})", "X-Api-Key", "K "},
           {R"({"valuePrefix":"Token "})", "Authorization", "Token "},
           {R"({})", "Authorization", "Bearer "},
       }) {
    std::string json = R"({"type":"api_key","domains":["a"])";
    if (!c.api_key.empty()) json += R"(,"apiKey":)" + c.api_key;
    json += "}";
    Result<pb::TamselAuth> auth = TranslateProvider(Provider(json));
    ASSERT_TRUE(auth.ok()) << json;
    EXPECT_EQ(auth->header_auth().header(), c.header) << json;
    EXPECT_EQ(auth->header_auth().value_prefix(), c.prefix) << json;
    EXPECT_FALSE(auth->implicit_allow());
  }
}

TEST(PluginAuthTranslateTest, OAuth2EnvIdentityAndCLIs) {
  Result<pb::TamselAuth> auth = TranslateProvider(Provider(R"({
      "type": "oauth2", "domains": [" api.e.com ", "*.e.org"],
      "oauth2": {"authorizeUrl": "https://e.com/a", "tokenUrl": "https://e.com/t",
                 "clientId": "cid", "clientSecret": "sec", "scopes": ["s2", "s1"]},
      "env": {"TOKEN": "{access_token}"},
      "identity": {"url": "https://api.e.com/me", "jsonPath": "$.login"},
      "clis": [" /opt/tool/bin/mytool ", "tools/", "gh"],
      "statusCheck": {"anything": [1, 2]}})"));
  ASSERT_TRUE(auth.ok()) << auth.error().Message();
  ASSERT_THAT(auth->rules(), SizeIs(2));
  EXPECT_EQ(auth->rules(0).host(), "api.e.com");
  EXPECT_EQ(auth->rules(1).host(), "*.e.org");
  EXPECT_EQ(auth->oauth2().provider(), pb::OAuth2Config::CUSTOM);
  EXPECT_EQ(auth->oauth2().client_id(), "cid");
  EXPECT_EQ(auth->oauth2().client_secret(), "sec");
  EXPECT_THAT(auth->oauth2().scopes(), ElementsAre("s2", "s1"));
  EXPECT_EQ(auth->oauth2().auth_url(), "https://e.com/a");
  EXPECT_EQ(auth->oauth2().token_url(), "https://e.com/t");
  EXPECT_EQ(auth->delivery(), "env");
  EXPECT_EQ(auth->env().at("TOKEN"), "{access_token}");
  EXPECT_EQ(auth->identity().json_path(), "$.login");
  EXPECT_THAT(auth->clis(), ElementsAre("mytool", "tools", "gh"));
}

TEST(PluginAuthTranslateTest, WholeFile) {
  EXPECT_EQ(ErrText(TranslatePluginAuth("pl", R"({"providers":{}})").error()),
            "auth.json declares no providers");
  EXPECT_EQ(ErrText(TranslatePluginAuth("pl", R"({"providers":{"x":{"type":"api_key",
                "domain":["a"]}}})")
                        .error()),
            R"(invalid auth.json: json: unknown field "domain")");
  EXPECT_THAT(ErrText(TranslatePluginAuth("pl", "{not json").error()),
              HasSubstr("invalid auth.json: "));
  EXPECT_EQ(ErrText(TranslatePluginAuth("pl", R"({"providers":{"x":{"type":"api_key"}}})")
                        .error()),
            R"(provider "x": missing required field "domains")");

  // Keys match without regard to case.
  Result<pb::TamselConfig> config = TranslatePluginAuth(
      "pl", R"({"Providers":{"gh":{"TYPE":"api_key","Domains":["github.com"],
                 "APIKEY":{"HEADER":"X-K"}}}})");
  ASSERT_TRUE(config.ok()) << config.error().Message();
  EXPECT_TRUE(config->has_keychain_storage());
  ASSERT_EQ(config->auth().count("pl/gh"), 1u);
  const pb::TamselAuth& gh = config->auth().at("pl/gh");
  EXPECT_TRUE(gh.implicit_allow());
  EXPECT_EQ(gh.header_auth().header(), "X-K");

  // The lenient reader ignores what the strict one refuses.
  Result<PluginAuthFile> lenient =
      DecodePluginAuthFile(R"({"extra":1,"providers":{"x":{"domain":["a"]}}})", false);
  ASSERT_TRUE(lenient.ok());
  EXPECT_THAT(lenient->Providers.at("x").Domains, IsEmpty());
  // Wrong types fail in both modes.
  EXPECT_FALSE(DecodePluginAuthFile(R"({"providers":{"x":{"domains":"a"}}})", false).ok());
}

TEST(PluginAuthTest, ValidateMcpServerBinding) {
  PluginMcpAuthProvider key{"k", Provider(R"({"type":"api_key","domains":["*.example.com"]})")};
  PluginMcpAuthProvider env{"e", Provider(R"({"type":"api_key","domains":["x"],
                                              "env":{"K":"{key}"}})")};
  PluginMcpAuthProvider opt{"o", Provider(R"({"type":"api_key","domains":["x"],
                                              "optional":true})")};
  auto server = [](std::string url, bool velmar = false) {
    brm::noctra_pb::McpServerSpec s;
    s.set_server_url(std::move(url));
    if (velmar) {
      s.set_auth_provider_type(brm::noctra_pb::MCP_AUTH_PROVIDER_TYPE_VELMAR_CREDENTIALS);
    }
    return s;
  };
  struct Case {
    const PluginMcpAuthProvider* p;
    brm::noctra_pb::McpServerSpec binding;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {&opt, server(""), R"(optional auth.json provider "o" can't authenticate an MCP server)"},
           {&env, server(""), ""},
           {&key, server(""),
            R"(auth.json provider "k" can authenticate a stdio MCP server only with type )"
            R"("api_key" and an "env" map)"},
           {&key, server("https://api.example.com", true),
            R"(auth.json provider "k" can't authenticate a remote MCP server that uses Velmar )"
            "credentials"},
           {&key, server("https://api.example.com"), ""},
           {&key, server("https://api.example.com:8443/mcp"), ""},
           {&key, server("https://example.com"),
            R"(auth.json provider "k" can't authenticate MCP server host "example.com", which )"
            "is not within its domains"},
           {&key, server("http://api.example.com"),
            R"(auth.json provider "k" can authenticate a remote MCP server only at a valid )"
            "https URL"},
           {&key, server("https:///path"),
            R"(auth.json provider "k" can authenticate a remote MCP server only at a valid )"
            "https URL"},
       }) {
    EXPECT_EQ(ErrText(c.p->ValidateMcpServerBinding(c.binding)), c.want) << c.binding.server_url();
  }
}

class PluginFilesTest : public testutil::PluginDirTest {};

TEST_F(PluginFilesTest, IsPathSegmentAndSetupURL) {
  for (std::string_view bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(IsPathSegment(bad));
  EXPECT_TRUE(IsPathSegment("..a"));

  EXPECT_EQ(ValidSetupURL("p", "x", ""), "");
  EXPECT_EQ(ValidSetupURL("p", "x", "https://e.com/setup?a=1"), "https://e.com/setup?a=1");
  EXPECT_EQ(ValidSetupURL("p", "x", "http://e.com:8080/"), "http://e.com:8080/");
  EXPECT_EQ(ValidSetupURL("p", "x", "ftp://host/x"), "");
  EXPECT_EQ(ValidSetupURL("p", "x", "https:///path"), "");
  EXPECT_THAT(sink_->Matching(R"(plugin p provider x: invalid setupUrl "ftp://host/x" (want )"
                              "http(s) URL); omitting from UI"),
              SizeIs(1));
  EXPECT_THAT(sink_->Matching("invalid setupUrl"), SizeIs(2));
}

TEST_F(PluginFilesTest, McpBindingsFirstProviderNameWins) {
  Write("plugins/pl/auth.json", R"({"providers":{
      "b": {"type":"api_key","domains":["x"],"mcpServers":["s","t"]},
      "a": {"type":"api_key","domains":["x"],"mcpServers":["s"]},
      "c": {"type":"bogus"}}})");
  auto bound = PluginMcpAuthProviders(Context(), PluginDir("pl"));
  ASSERT_TRUE(bound.has_value());
  ASSERT_THAT(*bound, SizeIs(2));
  EXPECT_EQ(bound->at("s").Name, "a");
  EXPECT_EQ(bound->at("t").Name, "b");
  EXPECT_THAT(sink_->Matching("both list MCP server"),
              ElementsAre(HasSubstr(
                  R"(auth.json providers "a" and "b" both list MCP server "s"; using "a")")));

  Write("plugins/none/auth.json", R"({"providers":{"a":{"type":"api_key"}}})");
  EXPECT_FALSE(PluginMcpAuthProviders(Context(), PluginDir("none")).has_value());
  EXPECT_FALSE(PluginMcpAuthProviders(Context(), PluginDir("missing")).has_value());
}

TEST_F(PluginFilesTest, ProviderConfigOfAnInstalledPlugin) {
  Write("plugins/pl/auth.json", R"({"providers":{
      "good": {"type":"api_key","domains":["x"],"futureKey":true},
      "bad": {"type":"oauth2","domains":["x"]}}})");
  Result<pb::TamselAuth> good = PluginAuthProviderConfig(Context(), fs_, "pl", "good");
  ASSERT_TRUE(good.ok()) << good.error().Message();
  EXPECT_FALSE(good->implicit_allow());
  EXPECT_EQ(good->rules(0).host(), "x");

  EXPECT_EQ(ErrText(PluginAuthProviderConfig(Context(), fs_, "pl", "bad").error()),
            R"(plugin "pl" provider "bad": type "oauth2" requires an "oauth2" section)");
  EXPECT_EQ(ErrText(PluginAuthProviderConfig(Context(), fs_, "pl", "nope").error()),
            R"(plugin "pl" declares no auth provider "nope")");

  // A missing file fails without a log line; an unreadable one is logged.
  Result<pb::TamselAuth> missing = PluginAuthProviderConfig(Context(), fs_, "other", "x");
  EXPECT_THAT(ErrText(missing.error()), HasSubstr(R"(plugin "other": failed to read auth.json: )"));
  EXPECT_TRUE(Is(missing.error(), fs::ErrNotExist));
  EXPECT_THAT(sink_->Matching("auth.json"), IsEmpty());
  Write("plugins/broken/auth.json", "{");
  EXPECT_THAT(ErrText(PluginAuthProviderConfig(Context(), fs_, "broken", "x").error()),
              HasSubstr(R"(plugin "broken": invalid auth.json: )"));
  EXPECT_THAT(sink_->Matching("invalid auth.json in "), SizeIs(1));

  // Names that would leave the plugins directory are refused before any read.
  Write("escape/auth.json", R"({"providers":{"x":{"type":"api_key","domains":["x"]}}})");
  for (auto [plugin, provider] : std::initializer_list<std::pair<std::string, std::string>>{
           {"..", "x"}, {"a/b", "x"}, {"pl", ""}, {"../escape", "x"}}) {
    EXPECT_EQ(ErrText(PluginAuthProviderConfig(Context(), fs_, plugin, provider).error()),
              Sprintf("invalid plugin %q or provider %q", plugin, provider));
  }
}

TEST_F(PluginFilesTest, BinCLIsSkipDirectories) {
  Write("plugins/pl/bin/tool1", "#!/bin/sh\n");
  Mkdir("plugins/pl/bin/sub");
  EXPECT_THAT(PluginBinCLIs(Context(), fs_, PluginDir("pl").Join("bin")), ElementsAre("tool1"));
  EXPECT_THAT(PluginBinCLIs(Context(), fs_, PluginDir("none").Join("bin")), IsEmpty());
  EXPECT_THAT(PluginBinCLIs(Context(), nullptr, PluginDir("pl").Join("bin")), IsEmpty());
}

}  // namespace
}  // namespace hov::noctra::utils
