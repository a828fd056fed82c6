#include "schema/enum_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace hov::schema {

std::string EnumText(const google::protobuf::EnumDescriptor* desc, int number) {
  if (const auto* value = desc->FindValueByNumber(number)) return value->name();
  return std::to_string(number);
}

std::string OneofCaseText(const google::protobuf::Message& msg,
                          const google::protobuf::OneofDescriptor* oneof) {
  const auto* field = msg.GetReflection()->GetOneofFieldDescriptor(msg, oneof);
  return field == nullptr ? std::string() : field->name();
}

std::string OneofCaseText(const google::protobuf::OneofDescriptor* oneof, int case_number) {
  if (case_number == 0) return std::string();
  for (int i = 0; i < oneof->field_count(); ++i) {
    if (oneof->field(i)->number() == case_number) return oneof->field(i)->name();
  }
  return std::to_string(case_number);
}

}  // namespace hov::schema
