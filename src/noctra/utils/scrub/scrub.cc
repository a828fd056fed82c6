#include "noctra/utils/scrub/scrub.h"

#include <set>

#include <google/protobuf/descriptor.pb.h>

namespace hov::noctra::utils {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool IsInternalOnly(const FieldDescriptor* field) {
  const auto& opts = field->options();
  const Reflection* r = opts.GetReflection();
  std::vector<const FieldDescriptor*> set;
  r->ListFields(opts, &set);
  for (const FieldDescriptor* f : set) {
    if (f->is_extension() && f->name() == "internal_only" &&
        f->cpp_type() == FieldDescriptor::CPPTYPE_BOOL && !f->is_repeated()) {
      return r->GetBool(opts, f);
    }
  }
  return false;
}

void ScrubMessage(Message* msg) {
  if (msg == nullptr) return;
  const Reflection* r = msg->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  r->ListFields(*msg, &fields);
  for (const FieldDescriptor* f : fields) {
    if (IsInternalOnly(f)) {
      r->ClearField(msg, f);
      continue;
    }
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_map()) {
      const FieldDescriptor* value = f->message_type()->map_value();
      if (value->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
      int n = r->FieldSize(*msg, f);
      for (int i = 0; i < n; ++i) {
        Message* entry = r->MutableRepeatedMessage(msg, f, i);
        ScrubMessage(entry->GetReflection()->MutableMessage(entry, value));
      }
    } else if (f->is_repeated()) {
      int n = r->FieldSize(*msg, f);
      for (int i = 0; i < n; ++i) ScrubMessage(r->MutableRepeatedMessage(msg, f, i));
    } else {
      ScrubMessage(r->MutableMessage(msg, f));
    }
  }
}

namespace {

void CollectInternalJSONNames(const Descriptor* d, std::set<std::string>& visited,
                              std::vector<std::string>& out) {
  if (!visited.insert(d->full_name()).second) return;
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (IsInternalOnly(f)) {
      out.push_back(f->json_name());
      continue;
    }
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_map()) {
      const FieldDescriptor* value = f->message_type()->map_value();
      if (value->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        CollectInternalJSONNames(value->message_type(), visited, out);
      }
    } else {
      CollectInternalJSONNames(f->message_type(), visited, out);
    }
  }
}

}  // namespace

std::vector<std::string> GetInternalFieldsJSONNames(const Message* msg) {
  std::vector<std::string> out;
  if (msg == nullptr) return out;
  std::set<std::string> visited;
  CollectInternalJSONNames(msg->GetDescriptor(), visited, out);
  return out;
}

}  // namespace hov::noctra::utils
