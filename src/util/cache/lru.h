// A least-recently-used cache bounded by entry count and by total cost.
//
// Each entry carries a cost (1 by default) so an owner can bound the cache by an estimate of
// memory instead of a count. The cache takes no lock: even Get changes the recency order, so
// callers serialise every call on one cache with their own mutex. The eviction callback runs
// inside the cache operation on the calling thread and may itself use the cache; every step
// below re-checks the cache after calling it.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#include "base/errors/panic.h"
#include "base/strfmt/strfmt.h"

namespace hov::lru {

template <class K, class V, class Hash = absl::Hash<K>, class Eq = std::equal_to<K>>
class Cache {
 public:
  struct Entry {
    K key;
    V value;
    int64_t cost;
  };

  // Maximum number of entries; 0 or less means no limit by count.
  int64_t max_entries_ = 0;
  // Maximum total cost; 0 means no limit by cost. Must not be negative.
  int64_t max_cost_ = 0;
  // Called with the key and value of an evicted or removed entry, and with the old value when a
  // key's value is replaced. The value is handed over so the owner can release what it holds.
  std::function<void(const K& key, V value)> OnEvicted;

  Cache() = default;
  Cache(const Cache&) = delete;  // the index holds iterators into the list
  Cache& operator=(const Cache&) = delete;

  void Add(K key, V value) { AddWithCost(std::move(key), std::move(value), 1); }

  // Inserts or replaces. Evicts least recently used entries until the new entry fits; an empty
  // cache admits one entry even when its cost alone exceeds MaxCost.
  void AddWithCost(K key, V value, int64_t cost);

  // Returns the value (valid until the next call that changes the cache) and marks the entry
  // most recently used; nullptr when absent.
  V* Get(const K& key);

  // Removes the entry if present and then calls OnEvicted.
  void Remove(const K& key);

  // Removes the least recently used entry, if any.
  void RemoveOldest();

  // The least recently used entry without changing the order; nullptr when empty.
  const Entry* GetOldest() const { return ll_.empty() ? nullptr : &ll_.back(); }

  int64_t Len() const { return static_cast<int64_t>(ll_.size()); }
  int64_t Cost() const { return cost_; }

 private:
  using List = std::list<Entry>;

  void RemoveElement(typename List::iterator el);

  List ll_;  // front = most recently used
  absl::flat_hash_map<K, typename List::iterator, Hash, Eq> cache_;
  int64_t cost_ = 0;
};

template <class K, class V, class Hash, class Eq>
void Cache<K, V, Hash, Eq>::AddWithCost(K key, V value, int64_t cost) {
  if (max_cost_ != 0 && cost < 0) PanicNow(Sprintf("negative cost: %v", cost));
  // Costs are compared in 128 bits: an owner may set limits near the int64 range.
  using Wide = __int128;
  for (;;) {
    auto found = cache_.find(key);
    if (found != cache_.end()) {
      auto el = found->second;
      ll_.splice(ll_.begin(), ll_, el);
      bool changed_by_callback = false;
      while (max_cost_ != 0 && Wide{cost_} - el->cost > Wide{max_cost_} - cost && ll_.size() > 1) {
        RemoveOldest();
        auto again = cache_.find(key);
        if (again == cache_.end() || again->second != ll_.begin()) {
          changed_by_callback = true;
          break;
        }
      }
      if (changed_by_callback) continue;
      cost_ -= el->cost;
      V old = std::exchange(el->value, std::move(value));
      el->cost = cost;
      cost_ += cost;
      // Pass our own key: the callback may remove the entry whose key we would otherwise lend.
      if (OnEvicted) OnEvicted(key, std::move(old));
      return;
    }
    for (;;) {
      bool room_by_count = max_entries_ <= 0 || Len() < max_entries_;
      bool room_by_cost = max_cost_ <= 0 || Wide{cost_} <= Wide{max_cost_} - cost || cost_ <= 0;
      if (room_by_count && room_by_cost) {
        ll_.push_front(Entry{key, std::move(value), cost});
        cache_.emplace(std::move(key), ll_.begin());
        cost_ += cost;
        return;
      }
      RemoveOldest();
      if (OnEvicted && cache_.contains(key)) break;  // the callback inserted it: replace
    }
  }
}

template <class K, class V, class Hash, class Eq>
V* Cache<K, V, Hash, Eq>::Get(const K& key) {
  auto found = cache_.find(key);
  if (found == cache_.end()) return nullptr;
  ll_.splice(ll_.begin(), ll_, found->second);
  return &found->second->value;
}

template <class K, class V, class Hash, class Eq>
void Cache<K, V, Hash, Eq>::Remove(const K& key) {
  auto found = cache_.find(key);
  if (found != cache_.end()) RemoveElement(found->second);
}

template <class K, class V, class Hash, class Eq>
void Cache<K, V, Hash, Eq>::RemoveOldest() {
  if (!ll_.empty()) RemoveElement(std::prev(ll_.end()));
}

template <class K, class V, class Hash, class Eq>
void Cache<K, V, Hash, Eq>::RemoveElement(typename List::iterator el) {
  // Take the entry out completely before the callback runs, so the callback sees a consistent
  // cache and may change it freely.
  cache_.erase(el->key);
  Entry gone = std::move(*el);
  ll_.erase(el);
  cost_ -= gone.cost;
  if (OnEvicted) OnEvicted(gone.key, std::move(gone.value));
}

}  // namespace hov::lru
