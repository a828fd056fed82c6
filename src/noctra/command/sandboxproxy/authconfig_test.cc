#include "noctra/command/sandboxproxy/authconfig.h"

#include <memory>

#include "absl/strings/escaping.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "noctra/command/sandboxproxy/authrule.h"
#include "testing/noctra/credentials.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::sandboxproxy {
namespace {

using ::testing::HasSubstr;
using InjectTest = testutil::StoreTest;

TEST(HeaderTest, CanonicalNames) {
  EXPECT_EQ(CanonicalHeaderKey("x-api-KEY"), "X-Api-Key");
  EXPECT_EQ(CanonicalHeaderKey("authorization"), "Authorization");
  EXPECT_EQ(CanonicalHeaderKey("bad header"), "bad header");
  Header h;
  ASSERT_FALSE(h.Add("x-token", "a"));
  ASSERT_FALSE(h.Add("X-TOKEN", "b"));
  EXPECT_EQ(h.Get("X-Token"), "a");
  ASSERT_NE(h.Values("x-token"), nullptr);
  EXPECT_EQ(h.Values("x-token")->size(), 2u);
}

TEST(HeaderTest, RefusesLineBreaks) {
  struct Case {
    std::string name, value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"X-Key", "tok\r\nX-Evil: 1"},
           {"X-Key", "tok\n"},
           {"X-Key", "\rtok"},
           {"X-Key", std::string("tok\0more", 8)},
           {"X-Key\r\nX-Evil", "tok"},
       }) {
    Header h;
    ASSERT_FALSE(h.Set("X-Key", "kept"));
    for (Error err : {h.Set(c.name, c.value), h.Add(c.name, c.value)}) {
      ASSERT_TRUE(err) << c.name;
      EXPECT_THAT(err.Message(), HasSubstr("invalid header \"X-Key"));
      EXPECT_THAT(err.Message(), HasSubstr("contains a line break or NUL"));
      EXPECT_THAT(err.Message(), ::testing::Not(HasSubstr("tok")));
    }
    ASSERT_NE(h.Values("X-Key"), nullptr);
    EXPECT_EQ(*h.Values("X-Key"), std::vector<std::string>{"kept"});  // unchanged
  }
}

TEST_F(InjectTest, CredentialWithALineBreakIsRefused) {
  // A stored secret (or a header name from a plugin's file) must not split the request's headers.
  Put("k", "s3cret\r\nX-Injected: yes");
  Request req;
  Error err = HeaderAuthConfig("X-Api-Key", "").Inject(req, "k", store_, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "invalid header \"X-Api-Key\": name or value contains a line break or NUL");
  EXPECT_EQ(req.header.Values("X-Api-Key"), nullptr);
  EXPECT_EQ(req.header.Values("X-Injected"), nullptr);

  Put("k", "s3cret");
  err = HeaderAuthConfig("X-Api-Key\nX-Injected", "").Inject(req, "k", store_, nullptr);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), ::testing::Not(HasSubstr("s3cret")));

  // The same for an OAuth token.
  {
    HookRestorer source = ReplaceOAuthTokenSource(
        [](const Context&, std::string_view, const authstore::StorePtr&, const OAuth2Config&)
            -> Result<std::string> { return std::string("AT\r\nX-Injected: yes"); },
        nullptr);
    err = OAuth2Config().Inject(req, "k", store_, nullptr);
  }
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "invalid header \"Authorization\": name or value contains a line break or NUL");
}

TEST_F(InjectTest, HeaderConfig) {
  // An empty header name fails before the store is read (the store here is absent).
  Request req;
  Error err = HeaderAuthConfig().Inject(req, "k", nullptr, nullptr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "HeaderAuthConfig is missing 'Header' and must be provided for example "
            "'Authorization'");

  // A missing secret is the store's own error.
  HeaderAuthConfig cfg("x-api-key", "Token ");
  EXPECT_TRUE(Is(cfg.Inject(req, "k", store_, nullptr), authstore::ErrNotFound));

  Put("k", "s3cret");
  ASSERT_FALSE(req.header.Add("X-Api-Key", "client-1"));
  ASSERT_FALSE(req.header.Add("X-Api-Key", "client-2"));
  ASSERT_FALSE(cfg.Inject(req, "k", store_, nullptr));
  ASSERT_NE(req.header.Values("X-Api-Key"), nullptr);
  EXPECT_EQ(*req.header.Values("X-Api-Key"), std::vector<std::string>{"Token s3cret"});
}

TEST_F(InjectTest, BasicConfigSplitsAtTheFirstColon) {
  struct Case {
    std::string secret, want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"tok", "user:tok"},
           {"me:pa:ss", "me:pa:ss"},
           {":only-pass", ":only-pass"},
       }) {
    Put("k", c.secret);
    Request req;
    ASSERT_FALSE(BasicAuthConfig().Inject(req, "k", store_, nullptr));
    EXPECT_EQ(req.header.Get("Authorization"), "Basic " + absl::Base64Escape(c.want));
  }
}

class FakeUI : public UI {
 public:
  Error OpenBrowser(std::string_view url) override {
    ++opened;
    return nullptr;
  }
  int opened = 0;
};

TEST_F(InjectTest, OAuth2TokenAndInteractiveFlow) {
  int flows = 0;
  HookRestorer source = ReplaceOAuthTokenSource(
      [&](const Context&, std::string_view key, const authstore::StorePtr& store,
          const OAuth2Config&) -> Result<std::string> {
        Result<std::string> tok = store->Get(key);
        if (!tok.ok()) return Errorf("failed to get/refresh OAuth token for %s: %w", key,
                                     tok.error());
        return tok;
      },
      [&](const OAuth2Config&, std::string_view key, const authstore::StorePtr& store,
          UI* ui) -> Error {
        ++flows;
        if (ui != nullptr) HOV_RETURN_IF_ERROR(ui->OpenBrowser("https://signin"));
        return store->Set(key, "fresh");
      });
  FakeUI ui;
  OAuth2Config cfg;

  // Not interactive: fails at once without a browser.
  Request req;
  Error err = cfg.Inject(req, "k", store_, &ui);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), HasSubstr("no valid OAuth token: failed to get/refresh"));
  EXPECT_TRUE(Is(err, authstore::ErrNotFound));
  EXPECT_EQ(flows, 0);

  // An unknown user never starts a sign-in, even when interactive.
  cfg.Interactive = true;
  scope_hooks_ = authstore::ReplaceUserIDResolver(
      [] { return std::pair<std::string, bool>("", false); });
  authstore::StorePtr unknown = authstore::NewUserScopedStore(store_);
  err = cfg.Inject(req, "k", unknown, &ui);
  EXPECT_TRUE(Is(err, authstore::ErrUserNotKnown));
  EXPECT_THAT(err.Message(), HasSubstr("no valid OAuth token: "));
  EXPECT_EQ(flows, 0);

  // Interactive: signs in, then uses the new token.
  ASSERT_FALSE(cfg.Inject(req, "k", store_, &ui));
  EXPECT_EQ(flows, 1);
  EXPECT_EQ(ui.opened, 1);
  EXPECT_EQ(req.header.Get("Authorization"), "Bearer fresh");
}

TEST_F(InjectTest, StoredAndClientSuppliedCredentials) {
  auto header = std::make_shared<HeaderAuthConfig>("X-Key", "K ");
  auto oauth = std::make_shared<OAuth2Config>();
  Header h;
  EXPECT_FALSE(ClientSuppliedCredential(h, header.get()));
  ASSERT_FALSE(h.Set("X-Key", "K hov-h-0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(ClientSuppliedCredential(h, header.get()));  // the proxy's own handle
  ASSERT_FALSE(h.Set("X-Key", "K mine"));
  EXPECT_TRUE(ClientSuppliedCredential(h, header.get()));
  EXPECT_FALSE(ClientSuppliedCredential(h, nullptr));

  AuthRule hr{.StorageKey = "hk", .Config = header};
  EXPECT_FALSE(SentStoredCredential(h, hr, store_));  // nothing stored
  Put("hk", "mine");
  EXPECT_TRUE(SentStoredCredential(h, hr, store_));
  ASSERT_FALSE(h.Set("X-Key", "k mine"));
  EXPECT_FALSE(SentStoredCredential(h, hr, store_));  // the prefix must match exactly

  AuthRule orule{.StorageKey = "ok", .Config = oauth};
  Put("ok", R"({"access_token":"AT","token_type":"Bearer"})");
  for (const auto& [value, want] : std::initializer_list<std::pair<const char*, bool>>{
           {"bearer AT", true}, {"Bearer AT2", false}, {"BearerAT", false}, {"", false}}) {
    Header oh;
    ASSERT_FALSE(oh.Set("Authorization", value));
    EXPECT_EQ(SentStoredCredential(oh, orule, store_), want) << value;
  }
  AuthRule basic{.StorageKey = "hk", .Config = std::make_shared<BasicAuthConfig>()};
  EXPECT_FALSE(SentStoredCredential(h, basic, store_));
}

TEST(AuthConfigTest, VelmarProvider) {
  VelmarHosts hosts = GetVelmarHosts();
  std::string auth_url = "https://" + hosts.Accounts + "/o/auth";
  std::string token_url = "HTTPS://" + hosts.OAuthToken + ":443/token";
  OAuth2Config c;
  c.Provider = "custom";
  c.AuthURL = auth_url;
  c.TokenURL = token_url;
  EXPECT_TRUE(c.IsVelmar());
  c.TokenURL = "http://" + hosts.OAuthToken + "/token";
  EXPECT_FALSE(c.IsVelmar());
  c.Provider = "velmar";
  EXPECT_TRUE(c.IsVelmar());
  c.Provider = "github";
  c.TokenURL = token_url;
  EXPECT_FALSE(c.IsVelmar());

  // Only the host decides, after user info and port are taken off.
  for (const auto& [url, want] : std::initializer_list<std::pair<std::string, bool>>{
           {"https://evil.example@" + hosts.Accounts + "/a", true},
           {"https://" + hosts.Accounts + "@evil.example/a", false},
           {"https://" + hosts.Accounts + ".evil.example/a", false},
           {"https://" + hosts.Accounts + ":8443/a", true},
           {hosts.Accounts + "/a", false},
           {"", false},
       }) {
    EXPECT_EQ(IsVelmarAuthURL(url), want) << url;
  }

  brm::project_pb::TamselAuth a;
  EXPECT_FALSE(IsVelmarAuth(&a));
  EXPECT_FALSE(IsVelmarAuth(nullptr));
  a.mutable_oauth2()->set_auth_url(auth_url);
  a.mutable_oauth2()->set_token_url("https://" + hosts.API + "/t");
  EXPECT_TRUE(IsVelmarAuth(&a));
  a.mutable_oauth2()->set_provider(brm::project_pb::OAuth2Config::GITHUB);
  EXPECT_FALSE(IsVelmarAuth(&a));
}

TEST(AuthConfigTest, Fingerprint) {
  EXPECT_EQ(CredFingerprint(""), "");
  EXPECT_EQ(CredFingerprint("s3cret"), "1ec1c26b50d5d3c5");
}

}  // namespace
}  // namespace hov::sandboxproxy
