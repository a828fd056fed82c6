// An ordered map over keys of any type, ordered by the byte strings the keys convert to.
//
//   auto t = radix::NewTree<std::string, int>(KeyBytes, BytesKey);
//   t.Insert("a/b", 1);
//   t.All()([](const std::string& k, const int& v) { ...; return true; });
//
// Two functions fixed at construction turn a key into its bytes and bytes back into a key;
// order and prefix walks follow the bytes, not the keys' own comparison. Copies of a Tree refer
// to the same entries. A Tree holds no lock: its owner guards it (walks and lookups only read).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "absl/functional/function_ref.h"
#include "radix/byte_map.h"

namespace hov::radix {

// Turns a key into its bytes. The result may point into the key or into `scratch` (for keys
// that must be encoded), so lookups by keys that already hold their bytes allocate nothing.
template <class K>
using KeyToBytesFn = std::function<std::string_view(const K& key, std::string& scratch)>;
template <class K>
using BytesToKeyFn = std::function<K(std::string_view bytes)>;

// One entry seen through its tree, during a walk. Valid while the walk runs.
template <class K, class V>
class Node {
 public:
  using Leaf = typename ByteMap<V>::Leaf;

  Node(const Leaf* leaf, const BytesToKeyFn<K>* to_key) : node_(leaf), to_key_(to_key) {}

  // The key, converted back from the stored bytes when asked for.
  K Key() const { return (*to_key_)(node_->key); }
  std::string_view KeyBytes() const { return node_->key; }
  const V& Value() const { return node_->value; }

 private:
  const Leaf* node_;
  const BytesToKeyFn<K>* to_key_;
};

// A lazy sequence: calling it with a consumer runs one walk over the entries present at that
// moment and hands each element on until the consumer returns false (a consumer returning void
// takes everything). It may be run any number of times.
template <class Walk>
class Seq {
 public:
  explicit Seq(Walk walk) : walk_(std::move(walk)) {}

  template <class F>
  void operator()(F&& consumer) const {
    walk_([&](auto&&... elems) -> bool {
      if constexpr (std::is_void_v<decltype(consumer(elems...))>) {
        consumer(elems...);
        return true;
      } else {
        return static_cast<bool>(consumer(elems...));
      }
    });
  }

 private:
  Walk walk_;
};

template <class K, class V>
class Tree {
 public:
  Tree(KeyToBytesFn<K> to_bytes, BytesToKeyFn<K> to_key)
      : state_(std::make_shared<State>(std::move(to_bytes), std::move(to_key))) {}

  // Stores value under key; returns the previous value when the key was present (the size is
  // then unchanged).
  std::optional<V> Insert(const K& key, V value) {
    std::string scratch;
    return state_->map.Insert(state_->to_bytes(key, scratch), std::move(value));
  }
  // Removes key; returns the removed value when it was present.
  std::optional<V> Delete(const K& key) {
    std::string scratch;
    return state_->map.Delete(state_->to_bytes(key, scratch));
  }
  // The value of key, copied.
  std::optional<V> Search(const K& key) const {
    const V* v = Find(key);
    return v ? std::optional<V>(*v) : std::nullopt;
  }
  // The stored value of key without a copy, or null; valid until the next change.
  const V* Find(const K& key) const {
    std::string scratch;
    const auto* leaf = state_->map.Search(state_->to_bytes(key, scratch));
    return leaf ? &leaf->value : nullptr;
  }
  bool ContainsKey(const K& key) const { return Find(key) != nullptr; }
  size_t Size() const { return state_->map.Size(); }

  // Every entry in ascending key-byte order.
  auto Nodes() const {
    return Seq([s = state_](absl::FunctionRef<bool(const Node<K, V>&)> f) {
      ForEachIn(*s, [&](const Node<K, V>& n) { return f(n); }, {});
    });
  }
  auto All() const {
    return Seq([s = state_](absl::FunctionRef<bool(const K&, const V&)> f) {
      ForEachIn(*s, [&](const Node<K, V>& n) { return f(n.Key(), n.Value()); }, {});
    });
  }
  auto Keys() const {
    return Seq([s = state_](absl::FunctionRef<bool(const K&)> f) {
      ForEachIn(*s, [&](const Node<K, V>& n) { return f(n.Key()); }, {});
    });
  }
  auto Values() const {
    return Seq([s = state_](absl::FunctionRef<bool(const V&)> f) {
      ForEachIn(*s, [&](const Node<K, V>& n) { return f(n.Value()); }, {});
    });
  }

  // The raw walks behind the sequences and the URI forms' directory walks.
  void ForEach(absl::FunctionRef<bool(const Node<K, V>&)> visit, TraversalOptions opts) const {
    ForEachIn(*state_, visit, opts);
  }
  // Walks the entries whose key bytes begin with prefix, given as raw bytes (not a key).
  void ForEachPrefixRaw(std::string_view prefix,
                        absl::FunctionRef<bool(const Node<K, V>&)> visit,
                        TraversalOptions opts) const {
    const State& s = *state_;
    s.map.ForEachPrefix(
        prefix, [&](const auto& leaf) { return visit(Node<K, V>(&leaf, &s.to_key)); }, opts);
  }

 private:
  struct State {
    State(KeyToBytesFn<K> b, BytesToKeyFn<K> k) : to_bytes(std::move(b)), to_key(std::move(k)) {}
    ByteMap<V> map;
    KeyToBytesFn<K> to_bytes;
    BytesToKeyFn<K> to_key;
  };

  static void ForEachIn(const State& s, absl::FunctionRef<bool(const Node<K, V>&)> visit,
                        TraversalOptions opts) {
    s.map.ForEach([&](const auto& leaf) { return visit(Node<K, V>(&leaf, &s.to_key)); }, opts);
  }

  std::shared_ptr<State> state_;
};

template <class K, class V>
Tree<K, V> NewTree(KeyToBytesFn<K> to_bytes, BytesToKeyFn<K> to_key) {
  return Tree<K, V>(std::move(to_bytes), std::move(to_key));
}

}  // namespace hov::radix
