// Ordered maps and sets keyed by URIs.
//
// Keys are the bytes of the URI text, unchanged (no normalisation, no case folding, no added or
// removed slash), so the entries below a directory are exactly those whose text begins with the
// directory's text and "/": one prefix walk finds them.
//
//   radix::UriTree<FileInfo> files;
//   files.Insert(path.Uri(), info);
//   files.ForEachUriInDir(dir.Uri(), [&](const radix::UriNode<FileInfo>& n) { ...; return true; });
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "absl/functional/function_ref.h"
#include "fs/uri.h"
#include "radix/tree.h"

namespace hov::radix {

// The bytes of a URI text, without a copy.
inline std::string_view UriToKey(const fs::Uri& uri, std::string& /*scratch*/) {
  return uri.String();
}
// The URI whose text is exactly these bytes.
inline fs::Uri KeyToUri(std::string_view bytes) { return fs::Uri(std::string(bytes)); }

template <class V>
using UriNode = Node<fs::Uri, V>;

template <class V>
class UriTree : public Tree<fs::Uri, V> {
 public:
  // An empty tree (what NewUriTree gives).
  UriTree() : Tree<fs::Uri, V>(&UriToKey, &KeyToUri) {}

  // Calls visit for every entry strictly below dir, in ascending byte order of the URI texts,
  // until visit returns false. The directory's own entry is not visited, nor an entry whose text
  // is the directory's text followed by "/".
  void ForEachUriInDir(const fs::Uri& dir, absl::FunctionRef<bool(const UriNode<V>&)> visit,
                       TraversalOptions opts = {}) const {
    const std::string& text = dir.String();
    std::string with_slash;
    std::string_view prefix = text;
    if (text.empty() || text.back() != '/') {
      with_slash.reserve(text.size() + 1);
      with_slash.append(text).push_back('/');
      prefix = with_slash;
    }
    this->ForEachPrefixRaw(
        prefix,
        [&](const UriNode<V>& n) { return n.KeyBytes() == prefix ? true : visit(n); }, opts);
  }

  // Whether at least one entry lies below dir.
  bool HasSomePathForDirectory(const fs::Uri& dir) const {
    bool found = false;
    ForEachUriInDir(dir, [&](const UriNode<V>&) {
      found = true;
      return false;
    });
    return found;
  }
};

template <class V>
UriTree<V> NewUriTree() {
  return UriTree<V>();
}

// The value of a set's entries.
struct Empty {};

// A set of URIs in byte order of their texts.
class UriSet : public UriTree<Empty> {
 public:
  UriSet() = default;
  UriSet(std::initializer_list<fs::Uri> uris) {
    for (const fs::Uri& u : uris) Insert(u);
  }

  // Adds the URI; adding a present URI changes nothing.
  void Insert(const fs::Uri& uri) { UriTree<Empty>::Insert(uri, Empty{}); }
};

// A set holding the given URIs; duplicates collapse.
template <class... U>
UriSet NewUriSet(const U&... uris) {
  UriSet s;
  (s.Insert(uris), ...);
  return s;
}

}  // namespace hov::radix
