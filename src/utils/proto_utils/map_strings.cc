#include "utils/proto_utils/map_strings.h"

#include <google/protobuf/reflection.h>

#include <vector>

#include "base/errors/errors.h"
#include "base/log/log.h"

namespace hov::proto_utils {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool IsText(const FieldDescriptor* f) { return f->type() == FieldDescriptor::TYPE_STRING; }
bool IsMessage(const FieldDescriptor* f) {
  return f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
}
bool IsAny(const Descriptor* d) { return d->full_name() == "google.protobuf.Any"; }

// The message type named by an Any's type URL, from the process's registry.
const Message* ResolveAny(const std::string& type_url) {
  size_t slash = type_url.rfind('/');
  std::string name = slash == std::string::npos ? type_url : type_url.substr(slash + 1);
  const Descriptor* d =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
  if (d == nullptr) return nullptr;
  return google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
}

bool MapAny(Message& any, const mapping& m) {
  const Descriptor* d = any.GetDescriptor();
  const FieldDescriptor* url_field = d->FindFieldByName("type_url");
  const FieldDescriptor* value_field = d->FindFieldByName("value");
  if (url_field == nullptr || value_field == nullptr) return false;
  const Reflection* r = any.GetReflection();
  const std::string url = r->GetString(any, url_field);
  const std::string payload = r->GetString(any, value_field);
  if (url.empty() || payload.empty()) return false;
  if (m.may_match != nullptr && !(*m.may_match)(payload)) return false;
  const Message* prototype = ResolveAny(url);
  if (prototype == nullptr) {
    log::V(2).Infof("cannot map strings inside Any: unresolved type %q: %v", url,
                    New("proto: not found"));
    return false;
  }
  std::unique_ptr<Message> inner(prototype->New());
  if (!inner->ParseFromString(payload)) {
    log::V(2).Infof("cannot map strings inside Any of type %q: %v", url,
                    New("proto: cannot parse invalid wire-format data"));
    return false;
  }
  if (!MapStringsInPlace(*inner, m)) return false;
  std::string repacked;
  if (!inner->SerializeToString(&repacked)) {
    log::V(2).Infof("failed to repack Any of type %q after mapping: %v", url,
                    New("proto: required fields not set"));
    return false;
  }
  r->SetString(&any, value_field, std::move(repacked));
  return true;
}

// Rewrites a map whose keys are strings. Entries are snapshotted first and the
// changes applied as to a live map: a changed key deletes the old entry and
// stores under the new one, so two keys that meet leave the last visited.
bool MapStringKeyedMap(Message& msg, const FieldDescriptor* field, const mapping& m) {
  const Reflection* r = msg.GetReflection();
  const int n = r->FieldSize(msg, field);
  const Descriptor* entry_type = field->message_type();
  const FieldDescriptor* key_f = entry_type->map_key();
  const FieldDescriptor* value_f = entry_type->map_value();

  struct Entry {
    std::string key;
    std::unique_ptr<Message> entry;
  };
  std::vector<Entry> live;
  live.reserve(n);
  for (int i = 0; i < n; ++i) {
    const Message& e = r->GetRepeatedMessage(msg, field, i);
    std::unique_ptr<Message> copy(e.New());
    copy->CopyFrom(e);
    live.push_back({e.GetReflection()->GetString(e, key_f), std::move(copy)});
  }
  auto find = [&live](const std::string& k) {
    for (size_t i = 0; i < live.size(); ++i) {
      if (live[i].key == k) return static_cast<int>(i);
    }
    return -1;
  };
  // Sets the entry of key k, in place when it is live, else at the end (as a map assignment).
  auto put = [&live, &find](const std::string& k, std::unique_ptr<Message> entry) {
    int at = find(k);
    if (at >= 0) {
      live[at].entry = std::move(entry);
    } else {
      live.push_back({k, std::move(entry)});
    }
  };

  bool changed = false;
  for (int i = 0; i < n; ++i) {
    // The snapshot entry i, read from the original message.
    const Message& orig = r->GetRepeatedMessage(msg, field, i);
    const Reflection* er = orig.GetReflection();
    const std::string key = er->GetString(orig, key_f);
    const std::string new_key = m.fn(key);
    std::unique_ptr<Message> value_entry(orig.New());
    value_entry->CopyFrom(orig);
    bool value_changed = false;
    if (IsText(value_f)) {
      std::string v = er->GetString(orig, value_f);
      std::string nv = m.fn(v);
      if (nv != v) {
        er->SetString(value_entry.get(), value_f, std::move(nv));
        value_changed = true;
      }
    } else if (IsMessage(value_f)) {
      value_changed = MapStringsInPlace(*er->MutableMessage(value_entry.get(), value_f), m);
    }
    if (new_key == key) {
      if (!value_changed) continue;
      put(key, std::move(value_entry));
      changed = true;
      continue;
    }
    int old_at = find(key);
    if (old_at >= 0) live.erase(live.begin() + old_at);
    er->SetString(value_entry.get(), key_f, new_key);
    put(new_key, std::move(value_entry));
    changed = true;
  }
  if (!changed) return false;
  r->ClearField(&msg, field);
  for (Entry& e : live) r->AddMessage(&msg, field)->CopyFrom(*e.entry);
  return true;
}

bool MapField(Message& msg, const FieldDescriptor* field, const mapping& m) {
  const Reflection* r = msg.GetReflection();
  if (field->is_map()) {
    const Descriptor* entry_type = field->message_type();
    if (IsText(entry_type->map_key())) return MapStringKeyedMap(msg, field, m);
    const FieldDescriptor* value_f = entry_type->map_value();
    bool changed = false;
    const int n = r->FieldSize(msg, field);
    for (int i = 0; i < n; ++i) {
      const Message& e = r->GetRepeatedMessage(msg, field, i);
      const Reflection* er = e.GetReflection();
      if (IsText(value_f)) {
        std::string v = er->GetString(e, value_f);
        std::string nv = m.fn(v);
        if (nv == v) continue;
        Message* me = r->MutableRepeatedMessage(&msg, field, i);
        me->GetReflection()->SetString(me, value_f, std::move(nv));
        changed = true;
      } else if (IsMessage(value_f)) {
        Message* me = r->MutableRepeatedMessage(&msg, field, i);
        changed |= MapStringsInPlace(*me->GetReflection()->MutableMessage(me, value_f), m);
      }
    }
    return changed;
  }
  if (field->is_repeated()) {
    bool changed = false;
    const int n = r->FieldSize(msg, field);
    for (int i = 0; i < n; ++i) {
      if (IsText(field)) {
        std::string v = r->GetRepeatedString(msg, field, i);
        std::string nv = m.fn(v);
        if (nv != v) {
          r->SetRepeatedString(&msg, field, i, std::move(nv));
          changed = true;
        }
      } else if (IsMessage(field)) {
        changed |= MapStringsInPlace(*r->MutableRepeatedMessage(&msg, field, i), m);
      }
    }
    return changed;
  }
  if (IsText(field)) {
    std::string v = r->GetString(msg, field);
    std::string nv = m.fn(v);
    if (nv == v) return false;
    r->SetString(&msg, field, std::move(nv));
    return true;
  }
  if (IsMessage(field)) return MapStringsInPlace(*r->MutableMessage(&msg, field), m);
  return false;  // numbers, booleans, enumerations, bytes
}

bool MayChangeValue(const Message& msg, const FieldDescriptor* f, int index, const mapping& m) {
  const Reflection* r = msg.GetReflection();
  if (IsText(f)) {
    std::string v = index < 0 ? r->GetString(msg, f) : r->GetRepeatedString(msg, f, index);
    return m.fn(v) != v;
  }
  if (IsMessage(f)) {
    return MayChange(index < 0 ? r->GetMessage(msg, f) : r->GetRepeatedMessage(msg, f, index), m);
  }
  return false;
}

}  // namespace

bool MapStringsInPlace(Message& msg, const mapping& m) {
  if (IsAny(msg.GetDescriptor())) return MapAny(msg, m);
  const Reflection* r = msg.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  r->ListFields(msg, &fields);
  bool changed = false;
  for (const FieldDescriptor* f : fields) changed |= MapField(msg, f, m);
  return changed;
}

bool MayChange(const Message& msg, const mapping& m) {
  const Descriptor* d = msg.GetDescriptor();
  const Reflection* r = msg.GetReflection();
  if (IsAny(d)) {
    const FieldDescriptor* value_field = d->FindFieldByName("value");
    if (value_field == nullptr) return false;
    const std::string payload = r->GetString(msg, value_field);
    return !payload.empty() && (m.may_match == nullptr || (*m.may_match)(payload));
  }
  std::vector<const FieldDescriptor*> fields;
  r->ListFields(msg, &fields);
  for (const FieldDescriptor* f : fields) {
    if (f->is_map()) {
      const FieldDescriptor* key_f = f->message_type()->map_key();
      const FieldDescriptor* value_f = f->message_type()->map_value();
      const int n = r->FieldSize(msg, f);
      for (int i = 0; i < n; ++i) {
        const Message& e = r->GetRepeatedMessage(msg, f, i);
        if (IsText(key_f)) {
          std::string k = e.GetReflection()->GetString(e, key_f);
          if (m.fn(k) != k) return true;
        }
        if (MayChangeValue(e, value_f, -1, m)) return true;
      }
    } else if (f->is_repeated()) {
      const int n = r->FieldSize(msg, f);
      for (int i = 0; i < n; ++i) {
        if (MayChangeValue(msg, f, i, m)) return true;
      }
    } else if (MayChangeValue(msg, f, -1, m)) {
      return true;
    }
  }
  return false;
}

}  // namespace hov::proto_utils
