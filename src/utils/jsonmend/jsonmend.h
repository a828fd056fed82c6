#pragma once

// Making a streamed JSON prefix usable before it is complete, listing an
// object's keys in written order, and printing lists of protobuf messages as
// one JSON array.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"

namespace google::protobuf {
class Message;
}

namespace hov::utils {

// Stack of the opening delimiters seen so far, innermost last.
class ScopeStack {
 public:
  void Push(char open) { scopes_.push_back(open); }
  void Pop() {
    if (!scopes_.empty()) scopes_.pop_back();
  }
  // Empties the stack and returns the closers, innermost first.
  std::string GetReverse();

 private:
  std::string scopes_;
};

// Closes the strings, arrays and objects a cut-off JSON text left open. The
// result is not always parseable (a trailing comma or a cut number stays):
// callers parse it and treat a failure as "not yet complete".
Result<std::string> MendPartialJson(std::string_view text);

// The keys of a JSON object in the order written (repeated keys repeated).
Result<std::vector<std::string>> GetTopLevelKeysOrdered(std::string_view text);

// "[" + each message's protobuf JSON joined with ",\n" + "]".
Result<std::string> MarshalSliceOfProtos(std::span<const google::protobuf::Message* const> msgs);

}  // namespace hov::utils
