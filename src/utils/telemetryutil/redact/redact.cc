#include "utils/telemetryutil/redact/redact.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/message.h"
#include "protosanitizer/annotations.h"
#include "protosanitizer/sanitizer.h"
#include "storage/morvish/annotations/proto/semantic_annotations.pb.h"

namespace hov::telemetryutil {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using protosanitizer::FieldSanitizationContext;

constexpr std::string_view kViewFile = "brm.noctra_pb.NoctraStepViewFile";
constexpr std::string_view kHookExecution = "devtools.vostra.telemetry.extensions.HookExecution";
constexpr std::string_view kLoadedCustomization =
    "brm.noctra_pb.LoadedCustomizations.LoadedCustomization";
constexpr std::string_view kMonitorSignal = "devtools.vostra.telemetry.extensions.MonitorSignal";
constexpr char kRedactedText[] = "REDACTED";

// Semantic types that keep a field unless it is also user content.
constexpr std::string_view kExemptTypes[] = {
    "ST_EXPERIMENT_ID",
    "ST_VELMAR_GENERATED_USER_CONTENT_METADATA",
};

// A singular field `name` of `msg` with the given kind, or null.
const FieldDescriptor* SingularField(const Message& msg, std::string_view name,
                                     FieldDescriptor::CppType kind) {
  const FieldDescriptor* f = msg.GetDescriptor()->FindFieldByName(std::string(name));
  if (f == nullptr || f->is_repeated() || f->cpp_type() != kind) return nullptr;
  return f;
}

bool IsText(const FieldDescriptor* f) { return f->type() == FieldDescriptor::TYPE_STRING; }

// The text of a singular string field, or empty when the schema has no such field.
std::string ReadText(const Message& msg, std::string_view name) {
  const FieldDescriptor* f = SingularField(msg, name, FieldDescriptor::CPPTYPE_STRING);
  return f && IsText(f) ? msg.GetReflection()->GetString(msg, f) : std::string();
}

// The value name of a singular enum field, or empty when there is no such field or the number
// has no name.
std::string ReadEnumName(const Message& msg, std::string_view name) {
  const FieldDescriptor* f = SingularField(msg, name, FieldDescriptor::CPPTYPE_ENUM);
  if (f == nullptr) return std::string();
  const auto* v = f->enum_type()->FindValueByNumber(msg.GetReflection()->GetEnumValue(msg, f));
  return v ? v->name() : std::string();
}

int ReadEnumNumber(const Message& msg, std::string_view name) {
  const FieldDescriptor* f = SingularField(msg, name, FieldDescriptor::CPPTYPE_ENUM);
  return f ? msg.GetReflection()->GetEnumValue(msg, f) : 0;
}

// A singular sub-message (the default instance when unset), or null without such a field.
const Message* ReadMessage(const Message& msg, std::string_view name) {
  const FieldDescriptor* f = SingularField(msg, name, FieldDescriptor::CPPTYPE_MESSAGE);
  return f ? &msg.GetReflection()->GetMessage(msg, f) : nullptr;
}

// A repeated message field, or null.
const FieldDescriptor* MessageList(const Message& msg, std::string_view name) {
  const FieldDescriptor* f = msg.GetDescriptor()->FindFieldByName(std::string(name));
  if (f == nullptr || !f->is_repeated() || f->is_map() ||
      f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    return nullptr;
  }
  return f;
}

// Appends one default element to a list field.
void AddDefault(Message* msg, const FieldDescriptor* f) {
  const Reflection* r = msg->GetReflection();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: r->AddInt32(msg, f, 0); break;
    case FieldDescriptor::CPPTYPE_INT64: r->AddInt64(msg, f, 0); break;
    case FieldDescriptor::CPPTYPE_UINT32: r->AddUInt32(msg, f, 0); break;
    case FieldDescriptor::CPPTYPE_UINT64: r->AddUInt64(msg, f, 0); break;
    case FieldDescriptor::CPPTYPE_DOUBLE: r->AddDouble(msg, f, 0); break;
    case FieldDescriptor::CPPTYPE_FLOAT: r->AddFloat(msg, f, 0); break;
    case FieldDescriptor::CPPTYPE_BOOL: r->AddBool(msg, f, false); break;
    case FieldDescriptor::CPPTYPE_ENUM:
      r->AddEnumValue(msg, f, f->default_value_enum()->number());
      break;
    case FieldDescriptor::CPPTYPE_STRING: r->AddString(msg, f, std::string()); break;
    case FieldDescriptor::CPPTYPE_MESSAGE: r->AddMessage(msg, f); break;
  }
}

// Process-wide cache of the schema rule: per field full name, one answer per context (the four
// context flags make 16 contexts). -1 means not computed yet.
class DecisionCache {
 public:
  using Answers = std::array<int8_t, 16>;

  int Find(const std::string& field, int ctx) {
    absl::ReaderMutexLock l(&mu_);
    auto it = map_.find(field);
    return it == map_.end() ? -1 : it->second[ctx];
  }
  void Store(const std::string& field, int ctx, bool answer) {
    absl::MutexLock l(&mu_);
    auto [it, inserted] = map_.try_emplace(field);
    if (inserted) it->second.fill(-1);
    it->second[ctx] = answer;
  }

 private:
  absl::Mutex mu_;
  absl::flat_hash_map<std::string, Answers> map_ ABSL_GUARDED_BY(mu_);
};

DecisionCache& Decisions() {
  static auto* cache = new DecisionCache();
  return *cache;
}

int ContextBits(const FieldSanitizationContext& c) {
  return (c.is_non_user_location ? 1 : 0) | (c.is_precise_location ? 2 : 0) |
         (c.has_location_qualifier ? 4 : 0) | (c.is_quasi_identifier ? 8 : 0);
}

// Whether the schema's annotations ask for the field to go: user content always does, the
// exempt types keep it, everything else follows the level-2 privacy policy.
bool SchemaRedacts(const Message& msg, const FieldDescriptor* field,
                   const FieldSanitizationContext& ctx) {
  const int bits = ContextBits(ctx);
  if (int cached = Decisions().Find(field->full_name(), bits); cached >= 0) return cached != 0;
  bool user_content = false;
  bool exempt = false;
  const google::protobuf::EnumDescriptor* types = morvish::SemanticType_descriptor();
  for (int t : protosanitizer::ExtractSemanticTypes(field)) {
    const auto* v = types->FindValueByNumber(t);
    if (v == nullptr) continue;
    if (v->name() == "ST_USER_CONTENT") user_content = true;
    for (std::string_view e : kExemptTypes) exempt |= v->name() == e;
  }
  bool answer;
  if (user_content) {
    answer = true;
  } else if (exempt) {
    answer = false;
  } else {
    answer = protosanitizer::Decide(protosanitizer::Level2FieldSanitizer(), msg, field, ctx);
  }
  Decisions().Store(field->full_name(), bits, answer);
  return answer;
}

// The per-call decision of Redact. Fix-ups run after the walk, in the order recorded: they put
// back what the walk must clear on the way (a built-in skill's metadata) and fill in
// placeholders and list lengths.
class FieldSanitizer : public protosanitizer::ContextualFieldSanitizer {
 public:
  using ContextualFieldSanitizer::ShouldSanitizeField;

  bool ShouldSanitizeFieldWithContext(const Message& msg, const FieldDescriptor* field,
                                      const FieldSanitizationContext& ctx) const override {
    // The walk only asks about messages it is changing in place, so the fix-ups may change
    // them too once it is done.
    Message* target = const_cast<Message*>(&msg);
    const std::string& owner = msg.GetDescriptor()->full_name();
    const std::string& name = field->name();
    const bool singular_message =
        !field->is_repeated() && field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    if (owner == kViewFile && name == "skill_metadata" && singular_message) {
      const Message& skill = msg.GetReflection()->GetMessage(msg, field);
      if (ReadText(skill, "publisher") == "velmar") {
        std::shared_ptr<Message> saved(skill.New());
        saved->CopyFrom(skill);
        fixups_.push_back([target, field, saved] {
          target->GetReflection()->MutableMessage(target, field)->CopyFrom(*saved);
        });
        return false;
      }
    } else if (owner == kHookExecution && name == "hook_name") {
      if (ReadText(msg, "hook_source") == "builtin") return false;
      if (!field->is_repeated() && IsText(field)) {
        fixups_.push_back([target, field] {
          target->GetReflection()->SetString(target, field, kRedactedText);
        });
      }
      return true;
    } else if (owner == kLoadedCustomization && (name == "name" || name == "version")) {
      if (ReadEnumName(msg, "scope") == "SCOPE_BUILTIN") return false;
    }

    if (!SchemaRedacts(msg, field, ctx)) return false;

    if (field->is_repeated() && !field->is_map()) {
      // A cleared list keeps its length, so that counts still read true.
      const int n = msg.GetReflection()->FieldSize(msg, field);
      if (n > 0) {
        fixups_.push_back([target, field, n] {
          for (int i = 0; i < n; ++i) AddDefault(target, field);
        });
      }
      return true;
    }
    if (owner == kMonitorSignal && IsText(field)) {
      fixups_.push_back([target, field] {
        target->GetReflection()->SetString(target, field, kRedactedText);
      });
    }
    return true;
  }

  void RunFixups() {
    for (auto& f : fixups_) f();
    fixups_.clear();
  }

 private:
  mutable std::vector<std::function<void()>> fixups_;
};

// Positions of the record's chat message prompts that are marked for redaction.
std::vector<int> MarkedPrompts(const Message& metadata) {
  std::vector<int> out;
  const Message* chat = ReadMessage(metadata, "chat_model");
  if (chat == nullptr) return out;
  const FieldDescriptor* prompts = MessageList(*chat, "message_prompts");
  if (prompts == nullptr) return out;
  const Reflection* r = chat->GetReflection();
  const int n = r->FieldSize(*chat, prompts);
  for (int i = 0; i < n; ++i) {
    const Message& p = r->GetRepeatedMessage(*chat, prompts, i);
    const FieldDescriptor* mark = SingularField(p, "telemetry_redacted",
                                                FieldDescriptor::CPPTYPE_BOOL);
    if (mark && p.GetReflection()->GetBool(p, mark)) out.push_back(i);
  }
  return out;
}

void RedactPromptsAt(Message* metadata, const std::vector<int>& positions) {
  const FieldDescriptor* chat_field =
      SingularField(*metadata, "chat_model", FieldDescriptor::CPPTYPE_MESSAGE);
  Message* chat = metadata->GetReflection()->MutableMessage(metadata, chat_field);
  const FieldDescriptor* prompts = MessageList(*chat, "message_prompts");
  for (int i : positions) {
    Message* p = chat->GetReflection()->MutableRepeatedMessage(chat, prompts, i);
    Redact(p);
    const Reflection* pr = p->GetReflection();
    if (const FieldDescriptor* text =
            SingularField(*p, "prompt", FieldDescriptor::CPPTYPE_STRING)) {
      pr->SetString(p, text, kOptedOutPromptPlaceholder);
    }
    pr->SetBool(p, SingularField(*p, "telemetry_redacted", FieldDescriptor::CPPTYPE_BOOL), true);
  }
}

bool IsSensitive(int level) { return level > SENSITIVITY_LEVEL_STANDARD; }

}  // namespace

void Redact(Message* msg) {
  if (msg == nullptr) return;
  FieldSanitizer s;
  protosanitizer::SanitizeMessage(msg, s);
  s.RunFixups();
}

int StepSensitivityLevel(const Message& step) {
  const Message* md = ReadMessage(step, "metadata");
  return md ? ReadEnumNumber(*md, "sensitivity_level") : 0;
}

int GeneratorSensitivityLevel(const Message& metadata) {
  return ReadEnumNumber(metadata, "sensitivity_level");
}

std::shared_ptr<const Message> RedactOptedOutTrajectory(std::shared_ptr<const Message> trajectory) {
  if (trajectory == nullptr) return nullptr;
  const Reflection* r = trajectory->GetReflection();
  const FieldDescriptor* steps = MessageList(*trajectory, "steps");
  const FieldDescriptor* records = MessageList(*trajectory, "generator_metadata");
  const int step_count = steps ? r->FieldSize(*trajectory, steps) : 0;
  const int record_count = records ? r->FieldSize(*trajectory, records) : 0;

  bool steps_need = false;
  for (int i = 0; i < step_count && !steps_need; ++i) {
    steps_need = IsSensitive(StepSensitivityLevel(r->GetRepeatedMessage(*trajectory, steps, i)));
  }
  bool records_need = false;
  for (int i = 0; i < record_count && !records_need; ++i) {
    const Message& rec = r->GetRepeatedMessage(*trajectory, records, i);
    records_need = IsSensitive(GeneratorSensitivityLevel(rec)) || !MarkedPrompts(rec).empty();
  }
  if (!steps_need && !records_need) return trajectory;

  std::shared_ptr<Message> copy(trajectory->New());
  copy->CopyFrom(*trajectory);
  if (steps_need) {
    for (int i = 0; i < step_count; ++i) {
      Message* step = r->MutableRepeatedMessage(copy.get(), steps, i);
      if (IsSensitive(StepSensitivityLevel(*step))) Redact(step);
    }
  }
  if (records_need) {
    for (int i = 0; i < record_count; ++i) {
      Message* rec = r->MutableRepeatedMessage(copy.get(), records, i);
      if (IsSensitive(GeneratorSensitivityLevel(*rec))) {
        Redact(rec);
      } else {
        RedactMarkedMessagePrompts(rec);
      }
    }
  }
  return copy;
}

std::shared_ptr<const Message> RedactMarkedMessagePrompts(
    std::shared_ptr<const Message> metadata) {
  if (metadata == nullptr) return nullptr;
  std::vector<int> marked = MarkedPrompts(*metadata);
  if (marked.empty()) return metadata;
  std::shared_ptr<Message> copy(metadata->New());
  copy->CopyFrom(*metadata);
  RedactPromptsAt(copy.get(), marked);
  return copy;
}

void RedactMarkedMessagePrompts(Message* metadata) {
  if (metadata == nullptr) return;
  std::vector<int> marked = MarkedPrompts(*metadata);
  if (!marked.empty()) RedactPromptsAt(metadata, marked);
}

}  // namespace hov::telemetryutil
