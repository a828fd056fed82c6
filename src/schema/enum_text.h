// Text forms of enum values and oneof cases that work for numbers the schema does not define
// (values from a newer peer are kept, so they must print too).
#pragma once

#include <string>
#include <type_traits>

#include <google/protobuf/generated_enum_reflection.h>

namespace google::protobuf {
class EnumDescriptor;
class Message;
class OneofDescriptor;
}  // namespace google::protobuf

namespace hov::schema {

// The value name of `number` in `desc`, or the number in decimal when no value has it
// (57 -> "57", -3 -> "-3"). Where two values share a number the first in descriptor order
// names it.
std::string EnumText(const google::protobuf::EnumDescriptor* desc, int number);

template <class E>
  requires std::is_enum_v<E>
std::string EnumText(E value) {
  return EnumText(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

// The name of the field set in `oneof` of `msg`, or "" when no case is set.
std::string OneofCaseText(const google::protobuf::Message& msg,
                          const google::protobuf::OneofDescriptor* oneof);

// The name of the case with field number `case_number` of `oneof`; "" for 0 (no case), the
// decimal number for a number that is not one of its cases.
std::string OneofCaseText(const google::protobuf::OneofDescriptor* oneof, int case_number);

}  // namespace hov::schema
