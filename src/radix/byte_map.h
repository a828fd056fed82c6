// An ordered map from byte strings to values, stored as a path-compressed radix tree.
//
// Lookups, insertions and deletions cost time proportional to the key's length whatever the
// number of entries, and keys that share a prefix (URIs below one directory) store it once on
// the inner nodes. Walks visit keys in ascending unsigned byte order, a key before every key it
// is a proper prefix of.
//
// Not safe for concurrent writers; readers (lookups and walks) may run together while no
// writer runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/functional/function_ref.h"

namespace hov::radix {

// How a walk visits the leaves. Inner nodes carry no key of their own and are never visited.
struct TraversalOptions {
  bool reverse = false;  // descending byte order: a key after every key it is a prefix of
};

template <class V>
class ByteMap {
 public:
  // One stored entry. Its key is kept whole so a walk can hand it out without rebuilding it.
  struct Leaf {
    std::string key;
    V value;
  };

  ByteMap() = default;
  ByteMap(const ByteMap&) = delete;
  ByteMap& operator=(const ByteMap&) = delete;

  size_t Size() const { return size_; }

  // Stores value under key. Returns the previous value when the key was present.
  std::optional<V> Insert(std::string_view key, V value) {
    Inner* n = &root_;
    size_t depth = 0;
    for (;;) {
      if (depth == key.size()) {
        if (n->leaf) {
          std::optional<V> prev(std::move(n->leaf->value));
          n->leaf->value = std::move(value);
          return prev;
        }
        n->leaf = std::make_unique<Leaf>(Leaf{std::string(key), std::move(value)});
        ++size_;
        return std::nullopt;
      }
      const uint8_t b = static_cast<uint8_t>(key[depth]);
      auto it = n->Find(b);
      if (it == n->children.end() || it->first != b) {
        auto child = std::make_unique<Inner>();
        child->prefix.assign(key.substr(depth + 1));
        child->leaf = std::make_unique<Leaf>(Leaf{std::string(key), std::move(value)});
        n->children.emplace(it, b, std::move(child));
        ++size_;
        return std::nullopt;
      }
      Inner* child = it->second.get();
      std::string_view rest = key.substr(depth + 1);
      const size_t common = CommonPrefix(child->prefix, rest);
      if (common < child->prefix.size()) {
        // The new key leaves the child's compressed edge part-way: split the edge.
        auto mid = std::make_unique<Inner>();
        mid->prefix.assign(child->prefix, 0, common);
        const uint8_t split = static_cast<uint8_t>(child->prefix[common]);
        child->prefix.erase(0, common + 1);
        mid->children.emplace_back(split, std::move(it->second));
        it->second = std::move(mid);
        child = it->second.get();
      }
      n = child;
      depth += 1 + common;
    }
  }

  // Removes key. Returns the removed value when the key was present.
  std::optional<V> Delete(std::string_view key) {
    // The chain of nodes from the root, to prune and re-compress on the way back.
    std::vector<Inner*> path;
    Inner* n = &root_;
    size_t depth = 0;
    for (;;) {
      path.push_back(n);
      if (depth == key.size()) break;
      Inner* child = n->Child(static_cast<uint8_t>(key[depth]));
      if (child == nullptr) return std::nullopt;
      std::string_view rest = key.substr(depth + 1);
      if (rest.substr(0, child->prefix.size()) != child->prefix) return std::nullopt;
      depth += 1 + child->prefix.size();
      n = child;
    }
    if (!n->leaf) return std::nullopt;
    std::optional<V> removed(std::move(n->leaf->value));
    n->leaf.reset();
    --size_;
    // Keep every inner node below the root either a leaf or a branch: drop the emptied node
    // and fold a node left with a single child into it.
    const size_t k = path.size() - 1;
    if (k > 0) {
      if (n->children.empty()) {
        Inner* parent = path[k - 1];
        parent->Erase(n);
        if (k > 1 && !parent->leaf && parent->children.size() == 1) parent->MergeOnlyChild();
      } else if (n->children.size() == 1) {
        n->MergeOnlyChild();
      }
    }
    return removed;
  }

  // The leaf of key, or null. Valid until the next write.
  const Leaf* Search(std::string_view key) const {
    const Inner* n = &root_;
    size_t depth = 0;
    while (depth < key.size()) {
      const Inner* child = n->Child(static_cast<uint8_t>(key[depth]));
      if (child == nullptr) return nullptr;
      std::string_view rest = key.substr(depth + 1);
      if (rest.substr(0, child->prefix.size()) != child->prefix) return nullptr;
      depth += 1 + child->prefix.size();
      n = child;
    }
    return n->leaf.get();
  }

  // Visits every leaf in byte order until visit returns false.
  void ForEach(absl::FunctionRef<bool(const Leaf&)> visit, TraversalOptions opts = {}) const {
    Walk(root_, visit, opts);
  }

  // Visits the leaves whose key begins with prefix (a key equal to it included).
  void ForEachPrefix(std::string_view prefix, absl::FunctionRef<bool(const Leaf&)> visit,
                     TraversalOptions opts = {}) const {
    const Inner* n = &root_;
    size_t depth = 0;
    while (depth < prefix.size()) {
      const Inner* child = n->Child(static_cast<uint8_t>(prefix[depth]));
      if (child == nullptr) return;
      std::string_view rest = prefix.substr(depth + 1);
      if (rest.size() <= child->prefix.size()) {
        // The prefix ends inside this edge: everything below it matches, or nothing does.
        if (std::string_view(child->prefix).substr(0, rest.size()) != rest) return;
        Walk(*child, visit, opts);
        return;
      }
      if (rest.substr(0, child->prefix.size()) != child->prefix) return;
      depth += 1 + child->prefix.size();
      n = child;
    }
    Walk(*n, visit, opts);
  }

 private:
  struct Inner {
    std::string prefix;  // edge bytes after the byte that selects this node in its parent
    std::unique_ptr<Leaf> leaf;
    std::vector<std::pair<uint8_t, std::unique_ptr<Inner>>> children;  // sorted by byte

    auto Find(uint8_t b) {
      return std::lower_bound(children.begin(), children.end(), b,
                              [](const auto& c, uint8_t x) { return c.first < x; });
    }
    Inner* Child(uint8_t b) const {
      auto it = std::lower_bound(children.begin(), children.end(), b,
                                 [](const auto& c, uint8_t x) { return c.first < x; });
      return it != children.end() && it->first == b ? it->second.get() : nullptr;
    }
    void Erase(const Inner* child) {
      children.erase(std::find_if(children.begin(), children.end(),
                                  [&](const auto& c) { return c.second.get() == child; }));
    }
    // Folds the single child into this leafless node, keeping edges compressed.
    void MergeOnlyChild() {
      auto [b, only] = std::move(children.front());
      prefix.push_back(static_cast<char>(b));
      prefix += only->prefix;
      leaf = std::move(only->leaf);
      children = std::move(only->children);
    }
  };

  static size_t CommonPrefix(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
  }

  static bool Walk(const Inner& n, absl::FunctionRef<bool(const Leaf&)> visit,
                   TraversalOptions opts) {
    if (!opts.reverse) {
      if (n.leaf && !visit(*n.leaf)) return false;
      for (const auto& [b, child] : n.children) {
        if (!Walk(*child, visit, opts)) return false;
      }
      return true;
    }
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
      if (!Walk(*it->second, visit, opts)) return false;
    }
    return !n.leaf || visit(*n.leaf);
  }

  Inner root_;  // empty edge; holds the empty key's leaf
  size_t size_ = 0;
};

}  // namespace hov::radix
