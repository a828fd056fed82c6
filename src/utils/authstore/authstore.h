// The credential store: secrets (OAuth token records, API keys, account lists of plugin auth
// providers) kept as text values under text keys behind one small interface, `Store`.
//
// Implementations stack: a JSON secrets file, a scoped store that files every key under a
// prefix, and the user-scoped store that keeps the credentials of different signed-in users
// apart inside one backend by resolving the current user scope on every operation, so a change
// of signed-in user takes effect without reopening anything.
//
// No operating-system keychain is linked into this build, so the plugin secret store is always
// the secrets file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/errors/errors.h"
#include "base/hook/hook.h"

namespace hov::authstore {

// A Get of a key that holds nothing fails with this error wrapped with the key ("%w: %s").
HOV_SENTINEL_ERROR(ErrNotFound, "secret not found");
inline constexpr ErrorRef ErrSecretNotFound = ErrNotFound;

// Every operation of a user-scoped store fails with this (wrapped with the key) while no user
// scope can be established.
HOV_SENTINEL_ERROR(ErrUserNotKnown, "signed-in user is not known yet");
inline constexpr ErrorRef ErrUserScopeUnknown = ErrUserNotKnown;

class Store {
 public:
  virtual ~Store() = default;
  // Deleting a key that holds nothing succeeds.
  virtual Error Delete(std::string_view key) = 0;
  virtual Result<std::string> Get(std::string_view key) = 0;
  virtual Error Set(std::string_view key, std::string_view value) = 0;
};
using StorePtr = std::shared_ptr<Store>;

// Optional capability: the full key under which this store really keeps `key`; callers compare
// mapped keys to learn whether two stores address the same entry.
class KeyMapper {
 public:
  virtual ~KeyMapper() = default;
  virtual std::string ScopedKey(std::string_view key) = 0;
};

// Optional capability: a store fixed to the user scope in effect now.
class ScopePinner {
 public:
  virtual ~ScopePinner() = default;
  virtual Result<StorePtr> PinnedScope() = 0;
};

// A store of all secrets in one JSON file at `path` (mode 0600, its directory 0700 when created,
// always rewritten whole and atomically). Every file store on the same file shares one lock.
StorePtr NewFileStore(std::string path);

// A store that keeps every key as prefix + key in `inner`.
StorePtr NewScopedStore(StorePtr inner, std::string prefix);

// A store that files every key under the current user scope (see UserScope) of `inner`.
StorePtr NewUserScopedStore(StorePtr inner);

// The plugin secret store without user scoping: "plugin-secrets.json" in the "hovermantle"
// directory of the user configuration directory. Fails only when that directory cannot be
// determined.
Result<StorePtr> NewUnscopedPluginAuthStore();

// newUnscopedPluginAuthStore wrapped in a user-scoped store.
Result<StorePtr> NewPluginAuthStore();

// Tells who is signed in: (user id, known).
using UserIDResolver = std::function<std::pair<std::string, bool>()>;

// Installs (or, with an empty function, removes) the resolver of the signed-in user. The
// product's sign-in installs one; processes without it (plugin shims, command-line tools) take
// the scope from "HOVERMANTLE_CREDENTIAL_SCOPE" or from the scope the last process with a
// resolver saved.
HookRestorer ReplaceUserIDResolver(UserIDResolver resolver);

// The scope of the signed-in user: (scope, established). An empty established scope means keys
// are used unscoped.
using UserScopeProvider = std::function<std::pair<std::string, bool>()>;

// Installs (or, with an empty function, removes) a provider that answers UserScope directly,
// taking precedence over the resolver, the environment and the saved scope. For embedders and
// tests that fix the scope themselves.
HookRestorer ReplaceUserScopeProvider(UserScopeProvider provider);

// The scope in effect now. A provider's answer when one is installed. With a resolver: the
// scope of the resolved user id, saved to the "credential-user-scope" file in the "hovermantle"
// directory of the user configuration directory; while the resolver does not know the user, the
// saved scope, established only when non-empty. Without a resolver: the value of
// "HOVERMANTLE_CREDENTIAL_SCOPE" when set (also when empty), else a non-empty saved scope, else
// the empty scope (established).
std::pair<std::string, bool> UserScope();

// Forgets the saved scope, in memory and on disk.
void ClearSavedScope();

// The scope of a user id: "u" followed by the first 16 lower-case hex digits of the SHA-256 of
// the id; "" for an empty id.
std::string ScopeForUserID(std::string_view user_id);

// The store's own pinned form when it can pin a scope, else the store itself.
Result<StorePtr> PinnedScope(const StorePtr& store);

}  // namespace hov::authstore
