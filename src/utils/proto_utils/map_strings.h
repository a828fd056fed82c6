#pragma once

// Rewriting every string inside a protobuf message, however deeply nested
// (packed Any payloads included), through one function.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace hov::proto_utils {

// The rewrite of one string. The screening pass and the rewrite both call it,
// so it runs up to twice per string and must depend on its argument alone.
using StringMapFunc = std::function<std::string(const std::string&)>;
// Screens the packed payload of an Any before it is unpacked: false means
// nothing inside can change.
using MayMatchFunc = std::function<bool(std::string_view payload)>;

// The rewrite in hand.
struct mapping {
  const StringMapFunc& fn;
  const MayMatchFunc* may_match;  // may be null
};

// Rewrites msg in place; true when anything changed. A packed payload that
// cannot be resolved, decoded or re-encoded is left as it was.
bool MapStringsInPlace(google::protobuf::Message& msg, const mapping& m);
// Whether rewriting msg could change anything (stops at the first yes).
bool MayChange(const google::protobuf::Message& msg, const mapping& m);

// A deep copy of msg with every string rewritten; msg is not changed.
template <class T>
std::unique_ptr<T> MapProtoStrings(const T& msg, const StringMapFunc& fn) {
  std::unique_ptr<T> copy(static_cast<T*>(msg.New()));
  copy->CopyFrom(msg);
  MapStringsInPlace(*copy, mapping{fn, nullptr});
  return copy;
}

// msg itself and false when the screening finds nothing that could change;
// otherwise a rewritten deep copy and whether anything changed.
template <class T>
std::pair<std::shared_ptr<const T>, bool> MapProtoStringsScreened(std::shared_ptr<const T> msg,
                                                                  const StringMapFunc& fn,
                                                                  const MayMatchFunc& may_match) {
  const mapping m{fn, may_match ? &may_match : nullptr};
  if (msg == nullptr || !MayChange(*msg, m)) return {std::move(msg), false};
  std::shared_ptr<T> copy(static_cast<T*>(msg->New()));
  copy->CopyFrom(*msg);
  bool changed = MapStringsInPlace(*copy, m);
  return {std::move(copy), changed};
}

template <class T>
std::pair<std::shared_ptr<const T>, bool> MapProtoStringsIfChanged(std::shared_ptr<const T> msg,
                                                                   const StringMapFunc& fn) {
  return MapProtoStringsScreened<T>(std::move(msg), fn, MayMatchFunc());
}

// A new empty message of type T, made through T's own descriptor.
template <class T>
std::unique_ptr<T> NewMessage() {
  const google::protobuf::Message* proto =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(T::descriptor());
  return std::unique_ptr<T>(static_cast<T*>(proto->New()));
}

}  // namespace hov::proto_utils
