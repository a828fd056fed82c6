#include <google/protobuf/descriptor.h>

#include "base/strfmt/formatters.h"

namespace hov::strfmt {

const std::string* ProtoEnumValueName(const google::protobuf::EnumDescriptor* d, int number) {
  if (d == nullptr) return nullptr;
  const google::protobuf::EnumValueDescriptor* v = d->FindValueByNumber(number);
  return v == nullptr ? nullptr : &v->name();
}

}  // namespace hov::strfmt
