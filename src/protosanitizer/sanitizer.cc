#include "protosanitizer/sanitizer.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/message.h"
#include "google/protobuf/reflection.h"
#include "protosanitizer/annotations.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"

namespace hov::protosanitizer {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

constexpr int kDebugInfo = morvish::ST_DEBUG_INFO;

// Messages in which ST_DEBUG_INFO does not count.
constexpr std::string_view kDebugInfoExempt[] = {
    "com.velmar.privacy.core.piihandling.protosanitizer.proto.MessageForExceptionTest",
};

// What the decisions need of one field's annotations, computed once per descriptor.
struct FieldAnnotations {
  std::vector<int> semantic_types;
  std::optional<morvish::LocationQualifier> location_qualifier;
  std::optional<morvish::Qualifier> qualifier;
};

class AnnotationCache {
 public:
  const FieldAnnotations& Get(const FieldDescriptor* field) {
    {
      absl::ReaderMutexLock l(&mu_);
      auto it = records_.find(field);
      if (it != records_.end()) return *it->second;
    }
    auto rec = std::make_unique<FieldAnnotations>(FieldAnnotations{
        ExtractSemanticTypes(field), ExtractLocationQualifier(field), ExtractQualifier(field)});
    absl::MutexLock l(&mu_);
    // A task that got here first keeps its record.
    return *records_.try_emplace(field, std::move(rec)).first->second;
  }

 private:
  absl::Mutex mu_;
  // Records live as long as the process; the pointers stay valid while the map grows.
  absl::flat_hash_map<const FieldDescriptor*, std::unique_ptr<const FieldAnnotations>> records_
      ABSL_GUARDED_BY(mu_);
};

const FieldAnnotations& AnnotationsOf(const FieldDescriptor* field) {
  static AnnotationCache* cache = new AnnotationCache();
  return cache->Get(field);
}

bool IsDebugInfoExempt(const Descriptor* owner) {
  if (owner == nullptr) return false;
  for (std::string_view name : kDebugInfoExempt) {
    if (owner->full_name() == name) return true;
  }
  return false;
}

void SanitizeMessageImpl(Message* msg, const FieldSanitizer& s,
                         const FieldSanitizationContext& ctx);

// Sets a singular field to its default value (present, for explicit-presence fields).
void SetDefault(Message* msg, const FieldDescriptor* f) {
  const Reflection* r = msg->GetReflection();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(msg, f, f->default_value_int32()); break;
    case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(msg, f, f->default_value_int64()); break;
    case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(msg, f, f->default_value_uint32()); break;
    case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(msg, f, f->default_value_uint64()); break;
    case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(msg, f, f->default_value_double()); break;
    case FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(msg, f, f->default_value_float()); break;
    case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(msg, f, f->default_value_bool()); break;
    case FieldDescriptor::CPPTYPE_ENUM:
      r->SetEnumValue(msg, f, f->default_value_enum()->number());
      break;
    case FieldDescriptor::CPPTYPE_STRING: r->SetString(msg, f, f->default_value_string()); break;
    case FieldDescriptor::CPPTYPE_MESSAGE: break;
  }
}

// Replaces a required field with a fresh default; a message gets its own required fields filled
// the same way, so that the message stays complete.
void ResetRequired(Message* msg, const FieldDescriptor* f) {
  const Reflection* r = msg->GetReflection();
  r->ClearField(msg, f);
  if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    SetDefault(msg, f);
    return;
  }
  Message* sub = r->MutableMessage(msg, f);
  const Descriptor* d = sub->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    if (d->field(i)->is_required()) ResetRequired(sub, d->field(i));
  }
}

// Walks what a kept field holds: each message of a list, each message value of a map, or the
// sub-message. Scalars, lists of scalars and map keys are left alone.
void Descend(Message* msg, const FieldDescriptor* f, const FieldSanitizer& s,
             const FieldSanitizationContext& ctx) {
  if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) return;
  const Reflection* r = msg->GetReflection();
  if (f->is_map()) {
    const FieldDescriptor* value = f->message_type()->map_value();
    if (value->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) return;
    const int n = r->FieldSize(*msg, f);
    for (int i = 0; i < n; ++i) {
      Message* entry = r->MutableRepeatedMessage(msg, f, i);
      SanitizeMessageImpl(entry->GetReflection()->MutableMessage(entry, value), s, ctx);
    }
  } else if (f->is_repeated()) {
    const int n = r->FieldSize(*msg, f);
    for (int i = 0; i < n; ++i) SanitizeMessageImpl(r->MutableRepeatedMessage(msg, f, i), s, ctx);
  } else {
    SanitizeMessageImpl(r->MutableMessage(msg, f), s, ctx);
  }
}

void SanitizeField(Message* msg, const FieldDescriptor* f, const FieldSanitizer& s,
                   const FieldSanitizationContext& parent) {
  const FieldSanitizationContext ctx = parent.ChildContext(f);
  if (!Decide(s, *msg, f, ctx)) {
    Descend(msg, f, s, ctx);
    return;
  }
  if (f->is_required()) {
    ResetRequired(msg, f);
  } else {
    msg->GetReflection()->ClearField(msg, f);
  }
}

void SanitizeMessageImpl(Message* msg, const FieldSanitizer& s,
                         const FieldSanitizationContext& ctx) {
  const Reflection* r = msg->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  r->ListFields(*msg, &fields);
  int required_seen = 0;
  for (const FieldDescriptor* f : fields) {
    if (f->is_required()) ++required_seen;
    SanitizeField(msg, f, s, ctx);
  }
  const Descriptor* d = msg->GetDescriptor();
  int required_declared = 0;
  for (int i = 0; i < d->field_count(); ++i) required_declared += d->field(i)->is_required();
  if (required_seen < required_declared) {
    for (int i = 0; i < d->field_count(); ++i) {
      if (d->field(i)->is_required()) SanitizeField(msg, d->field(i), s, ctx);
    }
  }
}

}  // namespace

FieldSanitizationContext FieldSanitizationContext::ChildContext(
    const FieldDescriptor* field) const {
  FieldSanitizationContext c = *this;
  if (field == nullptr) return c;
  const FieldAnnotations& a = AnnotationsOf(field);
  if (const auto& lq = a.location_qualifier) {
    if (lq->has_non_user_location()) c.is_non_user_location = lq->non_user_location();
    if (lq->has_precise_location()) c.is_precise_location = lq->precise_location();
    if (lq->has_non_user_location() || lq->has_precise_location() ||
        lq->has_user_indirect_location() || lq->has_user_place_of_interest() ||
        lq->has_country_level_location()) {
      c.has_location_qualifier = true;
    }
  }
  if (a.qualifier && a.qualifier->has_is_quasi_identifier()) {
    c.is_quasi_identifier = a.qualifier->is_quasi_identifier();
  }
  return c;
}

bool ContextualFieldSanitizer::ShouldSanitizeField(const Message& msg,
                                                   const FieldDescriptor* field) const {
  return ShouldSanitizeFieldWithContext(msg, field, FieldSanitizationContext{}.ChildContext(field));
}

bool Decide(const FieldSanitizer& s, const Message& msg, const FieldDescriptor* field,
            const FieldSanitizationContext& ctx) {
  if (const auto* c = dynamic_cast<const ContextualFieldSanitizer*>(&s)) {
    return c->ShouldSanitizeFieldWithContext(msg, field, ctx);
  }
  return s.ShouldSanitizeField(msg, field);
}

bool SensitivityBasedFieldSanitizer::ShouldSanitizeFieldWithContext(
    const Message&, const FieldDescriptor* field, const FieldSanitizationContext& ctx) const {
  if (field == nullptr) return false;
  for (int type : AnnotationsOf(field).semantic_types) {
    if (type == kDebugInfo && IsDebugInfoExempt(field->containing_type())) continue;
    std::optional<Sensitivity> level = LookupSensitivity(type);
    if (!level) return true;  // unknown types are treated as the most sensitive
    int l = *level;
    if (ctx.is_quasi_identifier && (l == DS_PERSONALLY_IDENTIFIABLE_INFORMATION ||
                                  l == DS_POSSIBLY_IDENTIFYING_ATTRIBUTES)) {
      l = DS_HIGH_ENTROPY_FIELDS;
    }
    if (baseline_ >= l) return true;
  }
  return false;
}

bool AggregatedSanitizer::ShouldSanitizeFieldWithContext(
    const Message& msg, const FieldDescriptor* field, const FieldSanitizationContext& ctx) const {
  for (const FieldSanitizer* m : members_) {
    if (Decide(*m, msg, field, ctx)) return true;
  }
  return false;
}

const ContextualFieldSanitizer& Level1FieldSanitizer() {
  static const auto* s = new SensitivityBasedFieldSanitizer(DS_PERSONALLY_IDENTIFIABLE_INFORMATION);
  return *s;
}

const ContextualFieldSanitizer& Level2FieldSanitizer() {
  static const auto* s = new AggregatedSanitizer(
      {new SensitivityBasedFieldSanitizer(DS_POSSIBLY_IDENTIFYING_ATTRIBUTES),
       new PreciseUserLocationFieldSanitizer()});
  return *s;
}

const ContextualFieldSanitizer& Level3FieldSanitizer() {
  static const auto* s = new AggregatedSanitizer(
      {new SensitivityBasedFieldSanitizer(DS_HIGH_ENTROPY_FIELDS),
       new UserLocationFieldSanitizer()});
  return *s;
}

void SanitizeMessage(Message* msg, const FieldSanitizer& sanitizer) {
  if (msg == nullptr) return;
  SanitizeMessageImpl(msg, sanitizer, FieldSanitizationContext{});
}

}  // namespace hov::protosanitizer
