#include "utils/authstore/authstore.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "base/json/parse.h"
#include "base/logsink/logsink.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::authstore {
namespace {

using ::testing::HasSubstr;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    // The scope file lives in the user configuration directory: keep it in the sandbox.
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    ::unsetenv("HOVERMANTLE_CREDENTIAL_SCOPE");
  }
  void TearDown() override {
    ClearSavedScope();
  }
  std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static int Mode(const std::filesystem::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }
  testutil::TempDir tmp_{"authstore"};
  std::filesystem::path root_;
  HookRestorer scope_hooks_;  // the resolver and provider a test installs
};

using FileStoreTest = TempDir;

TEST_F(FileStoreTest, RoundTripAndMissingKeys) {
  std::filesystem::path file = root_ / "a" / "b" / "secrets.json";
  StorePtr s = NewFileStore(file.string());

  Result<std::string> missing = s->Get("k");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(Is(missing.error(), ErrNotFound));
  EXPECT_EQ(missing.error().Message(), "secret not found: k");
  // Deleting nothing succeeds and creates no file.
  EXPECT_FALSE(s->Delete("k"));
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_FALSE(s->Set("zeta", "  padded value "));
  ASSERT_FALSE(s->Set("alpha", "x"));
  EXPECT_EQ(s->Get("zeta").value(), "  padded value ");
  // A second store on another spelling of the path sees the same secrets.
  StorePtr other = NewFileStore((root_ / "a" / "." / "b" / "secrets.json").string());
  EXPECT_EQ(other->Get("alpha").value(), "x");

  // Secrets are private: the file 0600, the directories created for it 0700.
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(Mode(root_ / "a" / "b"), 0700);
  EXPECT_EQ(Mode(root_ / "a"), 0700);
  EXPECT_EQ(ReadAll(file), "{\n  \"alpha\": \"x\",\n  \"zeta\": \"  padded value \"\n}");

  ASSERT_FALSE(s->Delete("zeta"));
  EXPECT_TRUE(Is(s->Get("zeta").error(), ErrNotFound));
  EXPECT_EQ(s->Get("alpha").value(), "x");
}

TEST_F(FileStoreTest, JsonObjectSecretsStayObjects) {
  std::filesystem::path file = root_ / "s.json";
  StorePtr s = NewFileStore(file.string());
  ASSERT_FALSE(s->Set("tok", R"( {"access_token":"A","expiry":3} )"));
  ASSERT_FALSE(s->Set("notjson", "{not json"));
  ASSERT_FALSE(s->Set("array", "[1,2]"));
  nlohmann::json doc = *json::Parse<nlohmann::json>(ReadAll(file));
  EXPECT_TRUE(doc["tok"].is_object());
  EXPECT_EQ(doc["notjson"], "{not json");
  EXPECT_EQ(doc["array"], "[1,2]");
  EXPECT_EQ(*json::Parse(s->Get("tok").value()),
            *json::Parse(R"({"access_token":"A","expiry":3})"));
  EXPECT_EQ(s->Get("notjson").value(), "{not json");
}

TEST_F(FileStoreTest, JsonObjectSecretsKeepTheirText) {
  // Numbers beyond double precision and escapes survive their own save and every later one.
  std::filesystem::path file = root_ / "s.json";
  const std::string token =
      R"({"access_token":"a<bé","id":123456789012345678901234,"exp":1.50})";
  StorePtr s = NewFileStore(file.string());
  ASSERT_FALSE(s->Set("tok", "  " + token + "\n"));
  ASSERT_FALSE(s->Set("other", "x"));
  ASSERT_FALSE(s->Delete("other"));
  EXPECT_EQ(NewFileStore(file.string())->Get("tok").value(), token);
  EXPECT_EQ(ReadAll(file), "{\n  \"tok\": " + token + "\n}");
}

TEST_F(FileStoreTest, CorruptedFileIsNeverOverwritten) {
  for (const char* content : {"[1,2]", "{broken", "\"text\""}) {
    std::filesystem::path file = root_ / "bad.json";
    std::ofstream(file) << content;
    StorePtr s = NewFileStore(file.string());
    Result<std::string> got = s->Get("k");
    ASSERT_FALSE(got.ok()) << content;
    EXPECT_THAT(got.error().Message(), HasSubstr("corrupted secret store " + file.string()));
    EXPECT_TRUE(s->Set("k", "v"));
    EXPECT_TRUE(s->Delete("k"));
    EXPECT_EQ(ReadAll(file), content);
  }
  // A file holding only null is an empty store.
  std::ofstream(root_ / "null.json") << "null";
  StorePtr s = NewFileStore((root_ / "null.json").string());
  EXPECT_TRUE(Is(s->Get("k").error(), ErrNotFound));
  EXPECT_FALSE(s->Set("k", "v"));
  EXPECT_EQ(s->Get("k").value(), "v");
}

TEST_F(FileStoreTest, ConcurrentWritersLoseNothing) {
  std::string file = (root_ / "s.json").string();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      StorePtr s = NewFileStore(file);  // separate stores on one file share the lock
      for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(s->Set("k" + std::to_string(t) + "_" + std::to_string(i), "v"));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(json::Parse(ReadAll(file))->size(), 80u);
}

using UserScopedStoreTest = TempDir;

TEST_F(UserScopedStoreTest, KeysLiveUnderTheCurrentScope) {
  StorePtr inner = NewFileStore((root_ / "s.json").string());
  StorePtr scoped = NewUserScopedStore(inner);
  auto* mapper = dynamic_cast<KeyMapper*>(scoped.get());
  ASSERT_NE(mapper, nullptr);

  // The sign-in does not know the user yet and no scope was saved: nothing is read or written
  // anywhere.
  scope_hooks_ = ReplaceUserIDResolver([] { return std::pair<std::string, bool>("", false); });
  Result<std::string> got = scoped->Get("k");
  EXPECT_TRUE(Is(got.error(), ErrUserNotKnown));
  EXPECT_EQ(got.error().Message(), "signed-in user is not known yet: cannot read k");
  Error set = scoped->Set("k", "v");
  EXPECT_TRUE(Is(set, ErrUserNotKnown));
  EXPECT_EQ(set.Message(), "signed-in user is not known yet: cannot write k");
  EXPECT_EQ(scoped->Delete("k").Message(), "signed-in user is not known yet: cannot delete k");
  EXPECT_FALSE(std::filesystem::exists(root_ / "s.json"));
  EXPECT_EQ(mapper->ScopedKey("k"), "?/k");
  EXPECT_TRUE(Is(PinnedScope(scoped).error(), ErrUserNotKnown));

  std::string scope = "ua";
  scope_hooks_ = ReplaceUserScopeProvider(
      [&] { return std::pair<std::string, bool>(scope, true); });
  ASSERT_FALSE(scoped->Set("k", "for-a"));
  EXPECT_EQ(inner->Get("ua/k").value(), "for-a");
  EXPECT_EQ(mapper->ScopedKey("k"), "ua/k");

  // A change of user takes effect on the next operation.
  scope = "ub";
  EXPECT_TRUE(Is(scoped->Get("k").error(), ErrNotFound));
  ASSERT_FALSE(scoped->Set("k", "for-b"));
  EXPECT_EQ(inner->Get("ua/k").value(), "for-a");

  // The empty scope uses keys as given; pinning it yields the inner store itself.
  scope = "";
  ASSERT_FALSE(scoped->Set("plain", "v"));
  EXPECT_EQ(inner->Get("plain").value(), "v");
  EXPECT_EQ(PinnedScope(scoped).value(), inner);
  EXPECT_EQ(PinnedScope(inner).value(), inner);
}

using UserScopeTest = TempDir;

TEST_F(UserScopeTest, SavedScopeCarriesTheUserToProcessesWithoutASignIn) {
  using Scope = std::pair<std::string, bool>;
  const std::filesystem::path file = root_ / "hovermantle" / "credential-user-scope";
  StorePtr inner = NewFileStore((root_ / "s.json").string());
  StorePtr scoped = NewUserScopedStore(inner);

  // Nothing saved and no sign-in: keys are used as given.
  EXPECT_EQ(UserScope(), Scope("", true));
  ASSERT_FALSE(scoped->Set("k", "plain"));
  EXPECT_EQ(inner->Get("k").value(), "plain");

  std::pair<std::string, bool> user("alice", true);
  scope_hooks_ = ReplaceUserIDResolver([&] { return user; });
  EXPECT_EQ(UserScope(), Scope("u2bd806c97f0e00af", true));
  EXPECT_EQ(ReadAll(file), "u2bd806c97f0e00af");
  EXPECT_EQ(Mode(root_ / "hovermantle"), 0700);
  ASSERT_FALSE(scoped->Set("k", "alice's"));
  EXPECT_EQ(inner->Get("u2bd806c97f0e00af/k").value(), "alice's");

  // The sign-in forgot the user for a moment, or a later process has no sign-in at all: both
  // keep using the saved scope.
  user = {"", false};
  EXPECT_EQ(UserScope(), Scope("u2bd806c97f0e00af", true));
  scope_hooks_ = ReplaceUserIDResolver(nullptr);
  EXPECT_EQ(scoped->Get("k").value(), "alice's");
  // The variable wins over the file, also when it is empty.
  ::setenv("HOVERMANTLE_CREDENTIAL_SCOPE", "", 1);
  EXPECT_EQ(UserScope(), Scope("", true));
  ::setenv("HOVERMANTLE_CREDENTIAL_SCOPE", "ux", 1);
  EXPECT_EQ(UserScope(), Scope("ux", true));
  ::unsetenv("HOVERMANTLE_CREDENTIAL_SCOPE");

  ClearSavedScope();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(UserScope(), Scope("", true));

  // A scope another process saved (padded), while this one saved none yet.
  std::ofstream(file) << " u1234 \n";
  EXPECT_EQ(UserScope(), Scope("u1234", true));
  scope_hooks_ = ReplaceUserIDResolver([&] { return user; });
  EXPECT_EQ(UserScope(), Scope("u1234", true));
  // A signed-in user with an empty id is unscoped, and the stale file goes.
  user = {"", true};
  EXPECT_EQ(UserScope(), Scope("", true));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ScopeForUserIDTest, HashesTheID) {
  EXPECT_EQ(ScopeForUserID(""), "");
  // sha256("alice") = 2bd806c97f0e00af...
  EXPECT_EQ(ScopeForUserID("alice"), "u2bd806c97f0e00af");
}

class CaptureSink : public logsink::Text {
 public:
  std::pair<int, Error> Emit(const logsink::Meta&, std::string_view line) override {
    absl::MutexLock l(&mu_);
    text_ += line;
    return {static_cast<int>(line.size()), nullptr};
  }
  bool Enabled(const logsink::Meta&) override { return true; }
  std::string Text() {
    absl::MutexLock l(&mu_);
    return text_;
  }

 private:
  absl::Mutex mu_;
  std::string text_ ABSL_GUARDED_BY(mu_);
};

using PluginAuthStoreTest = TempDir;

TEST_F(PluginAuthStoreTest, OpensTheSecretsFileInTheUserConfigDir) {
  auto sink = std::make_shared<CaptureSink>();
  auto old = logsink::ReplaceTextSinks({sink});
  ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  scope_hooks_ = ReplaceUserScopeProvider([] { return std::pair<std::string, bool>("u1", true); });

  Result<StorePtr> s = NewPluginAuthStore();
  ASSERT_TRUE(s.ok()) << s.error().Message();
  ASSERT_FALSE((*s)->Set("key", "very-secret-value"));
  std::filesystem::path file = root_ / "hovermantle" / "plugin-secrets.json";
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(Mode(root_ / "hovermantle"), 0700);
  EXPECT_EQ((*json::Parse(ReadAll(file)))["u1/key"], "very-secret-value");

  std::string log = sink->Text();
  EXPECT_THAT(log, HasSubstr("Using file-based secret storage at " + file.string()));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("very-secret-value")));

  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  Result<StorePtr> bad = NewUnscopedPluginAuthStore();
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().Message(),
              HasSubstr("cannot determine user config dir for secret storage: "));
  logsink::ReplaceTextSinks(*old);
}

}  // namespace
}  // namespace hov::authstore
