// User scoping of stores and the plugin secret store.
#include <errno.h>
#include <openssl/sha.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "absl/synchronization/mutex.h"
#include "base/io/atomic_file.h"
#include "base/log/log.h"
#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "fs/local/local.h"
#include "fs/path.h"
#include "utils/authstore/authstore.h"
#include "utils/authstore/private_dir.h"

namespace hov::authstore {
namespace {

// Both unset until installed.
constinit Hook<std::pair<std::string, bool>()> g_provider;
constinit Hook<std::pair<std::string, bool>()> g_resolver;

// The scope this process saved last; none until it saved or after it cleared, so the first
// save of any scope (the empty one too) reaches the file.
absl::Mutex saved_mu;
std::optional<std::string>& SavedCopy() ABSL_EXCLUSIVE_LOCKS_REQUIRED(saved_mu) {
  static auto* s = new std::optional<std::string>();
  return *s;
}

// The per-user configuration directory as an OS path.
Result<std::string> UserConfigDir() {
  HOV_ASSIGN_OR_RETURN(fs::Path dir, fs::local::UserConfigDir());
  return dir.LocalPath();
}

Result<std::string> ScopeFilePath() {
  HOV_ASSIGN_OR_RETURN(std::string dir, UserConfigDir());
  return dir + "/hovermantle/credential-user-scope";
}

// The scope a process saved, trimmed; "" when there is none or it cannot be read.
std::string ReadSavedScope() {
  Result<std::string> path = ScopeFilePath();
  if (!path.ok()) return "";
  std::ifstream in(*path);
  if (!in) return "";
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return "";
  return std::string(strings::TrimSpace(text.str()));
}

Error WriteScopeFile(const std::string& path, const std::string& scope) {
  if (scope.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return NewPathError("remove", path, Errno(errno));
    }
    return nullptr;
  }
  HOV_RETURN_IF_ERROR(internal::MkdirPrivate(path.substr(0, path.rfind('/'))));
  return io::WriteFileAtomic(path, scope, 0600);
}

// Remembers the scope for later processes and for processes without a resolver.
void SaveScope(const std::string& scope) {
  absl::MutexLock l(&saved_mu);
  if (SavedCopy() == scope) return;
  Result<std::string> path = ScopeFilePath();
  if (!path.ok()) return;
  if (Error err = WriteScopeFile(*path, scope)) {
    log::Warningf("Failed to save the credential user scope: %v", err);
    return;
  }
  SavedCopy() = scope;
}

class ScopedStore : public Store, public KeyMapper {
 public:
  ScopedStore(StorePtr inner, std::string prefix)
      : inner_(std::move(inner)), prefix_(std::move(prefix)) {}

  Result<std::string> Get(std::string_view key) override { return inner_->Get(Full(key)); }
  Error Set(std::string_view key, std::string_view value) override {
    return inner_->Set(Full(key), value);
  }
  Error Delete(std::string_view key) override { return inner_->Delete(Full(key)); }
  std::string ScopedKey(std::string_view key) override {
    std::string full = Full(key);
    if (auto* m = dynamic_cast<KeyMapper*>(inner_.get())) return m->ScopedKey(full);
    return full;
  }

 private:
  std::string Full(std::string_view key) const { return prefix_ + std::string(key); }

  StorePtr inner_;
  std::string prefix_;
};

// Stands in while the signed-in user is unknown: nothing is read from or written to any scope.
class UnknownUserStore : public Store, public KeyMapper {
 public:
  Result<std::string> Get(std::string_view key) override {
    return Errorf("%w: cannot read %s", ErrUserNotKnown, key);
  }
  Error Set(std::string_view key, std::string_view) override {
    return Errorf("%w: cannot write %s", ErrUserNotKnown, key);
  }
  Error Delete(std::string_view key) override {
    return Errorf("%w: cannot delete %s", ErrUserNotKnown, key);
  }
  // A form no real scope produces.
  std::string ScopedKey(std::string_view key) override { return "?/" + std::string(key); }
};

class UserScopedStore : public Store, public KeyMapper, public ScopePinner {
 public:
  explicit UserScopedStore(StorePtr inner) : inner_(std::move(inner)) {}

  Result<StorePtr> PinnedScope() override {
    auto [scope, ok] = UserScope();
    if (!ok) return Error(ErrUserNotKnown);
    if (scope.empty()) return inner_;
    return NewScopedStore(inner_, scope + "/");
  }

  Result<std::string> Get(std::string_view key) override { return Pinned()->Get(key); }
  Error Set(std::string_view key, std::string_view value) override {
    return Pinned()->Set(key, value);
  }
  Error Delete(std::string_view key) override { return Pinned()->Delete(key); }
  std::string ScopedKey(std::string_view key) override {
    StorePtr s = Pinned();
    if (auto* m = dynamic_cast<KeyMapper*>(s.get())) return m->ScopedKey(key);
    return std::string(key);
  }

 private:
  // The scope is resolved anew on every operation, so a change of user takes effect at once.
  StorePtr Pinned() {
    Result<StorePtr> s = PinnedScope();
    if (s.ok()) return *std::move(s);
    static auto* unknown = new StorePtr(std::make_shared<UnknownUserStore>());
    return *unknown;
  }

  StorePtr inner_;
};

}  // namespace

StorePtr NewScopedStore(StorePtr inner, std::string prefix) {
  return std::make_shared<ScopedStore>(std::move(inner), std::move(prefix));
}

StorePtr NewUserScopedStore(StorePtr inner) {
  return std::make_shared<UserScopedStore>(std::move(inner));
}

Result<StorePtr> PinnedScope(const StorePtr& store) {
  if (auto* p = dynamic_cast<ScopePinner*>(store.get())) return p->PinnedScope();
  return store;
}

HookRestorer ReplaceUserScopeProvider(UserScopeProvider provider) {
  return g_provider.Replace(std::move(provider));
}

HookRestorer ReplaceUserIDResolver(UserIDResolver resolver) {
  return g_resolver.Replace(std::move(resolver));
}

std::pair<std::string, bool> UserScope() {
  if (g_provider.IsSet()) return g_provider();
  if (g_resolver.IsSet()) {
    auto [id, known] = g_resolver();
    if (!known) {
      std::string saved = ReadSavedScope();
      bool ok = !saved.empty();
      return {std::move(saved), ok};
    }
    std::string scope = ScopeForUserID(id);
    SaveScope(scope);
    return {std::move(scope), true};
  }
  // Set but empty also counts: it asks for unscoped keys.
  if (const char* env = ::getenv("HOVERMANTLE_CREDENTIAL_SCOPE")) return {env, true};
  return {ReadSavedScope(), true};
}

void ClearSavedScope() {
  absl::MutexLock l(&saved_mu);
  SavedCopy().reset();
  Result<std::string> path = ScopeFilePath();
  if (!path.ok()) return;
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    log::Warningf("Failed to clear the credential user scope: %v",
                  NewPathError("remove", *path, Errno(errno)));
  }
}

std::string ScopeForUserID(std::string_view user_id) {
  if (user_id.empty()) return "";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(user_id.data()), user_id.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "u";
  for (int i = 0; i < 8; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

Result<StorePtr> NewUnscopedPluginAuthStore() {
  Result<std::string> dir = UserConfigDir();
  if (!dir.ok()) {
    return Errorf("cannot determine user config dir for secret storage: %w", dir.error());
  }
  // This build links no keychain library, so the secrets file is the store.
  std::string path = *dir + "/hovermantle/plugin-secrets.json";
  log::Infof("Using file-based secret storage at %s", path);
  return NewFileStore(std::move(path));
}

Result<StorePtr> NewPluginAuthStore() {
  HOV_ASSIGN_OR_RETURN(StorePtr inner, NewUnscopedPluginAuthStore());
  return NewUserScopedStore(std::move(inner));
}

}  // namespace hov::authstore
