#include "shell/syntax/nodes.h"

#include "absl/container/inlined_vector.h"
#include "shell/syntax/children.h"

namespace hov::shell::syntax {

void NodeDeleter::operator()(Node* node) const {
  // Each node's children are detached before it is deleted, so no destructor recurses.
  absl::InlinedVector<Node*, 16> pending = {node};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    ForEachChild(*n, [&](auto& child) {
      if (child) pending.push_back(child.release());
    });
    delete n;
  }
}

}  // namespace hov::shell::syntax
