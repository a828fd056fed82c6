// Removing engine-internal data (fields marked with the `internal_only` field option) from
// messages handed to user-defined hooks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace hov::noctra::utils {

// Whether the field's options carry an `internal_only` extension set to true (the first such
// extension decides).
bool IsInternalOnly(const google::protobuf::FieldDescriptor* field);

// Clears the internal fields of msg in place, at any depth (map values, list elements,
// singular sub-messages).
void ScrubMessage(google::protobuf::Message* msg);

// A scrubbed deep copy; the argument is not changed. An absent message comes back as is.
template <class T>
std::unique_ptr<T> ScrubInternalFields(const T* msg) {
  if (msg == nullptr) return nullptr;
  auto copy = std::make_unique<T>(*msg);
  ScrubMessage(copy.get());
  return copy;
}
template <class T>
T ScrubInternalFields(const T& msg) {
  T copy(msg);
  ScrubMessage(&copy);
  return copy;
}

// JSON names of the internal fields of msg's type and the types it contains, each type
// visited once, in declaration order depth first. Empty for an absent message.
std::vector<std::string> GetInternalFieldsJSONNames(const google::protobuf::Message* msg);

}  // namespace hov::noctra::utils
