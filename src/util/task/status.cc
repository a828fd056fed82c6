#include "util/task/status.h"

#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/debugging/stack_text.h"
#include "base/errors/panic.h"
#include "base/flag/flag.h"
#include "base/strfmt/strfmt.h"
#include "google/protobuf/util/message_differencer.h"
#include "util/task/status.pb.h"

HOV_FLAG_BOOL(FLAGS_util_status_save_stack_trace, "util_status_save_stack_trace", false,
              "Save and display the full stack trace of the point of non-ok util statuses");

namespace hov::status {
namespace {

class CanonicalSpaceImpl final : public NetSpace {
 public:
  Code CanonicalCode(const Status& s) const override {
    if (s.space() != nullptr && s.space() != this) return Code::kUnknown;
    return codes::IsKnown(static_cast<int32_t>(s.code())) ? s.code() : Code::kUnknown;
  }
  std::string CodeText(Code code) const override { return codes::CodeText(code); }
  std::string Name() const override { return "generic"; }
  bool Timeout(const Status& s) const override { return s.code() == Code::kDeadlineExceeded; }
  bool Temporary(const Status& s) const override { return s.code() == Code::kUnavailable; }
};

bool IsCanonical(const Space* space) { return space == nullptr || space == &CanonicalSpace(); }

// The module path that names this module in its fatal messages.
constexpr std::string_view kModulePath = "util/task/status";

struct SpaceRegistry {
  absl::Mutex mu;
  absl::flat_hash_map<std::string, const Space*> spaces ABSL_GUARDED_BY(mu);
};

SpaceRegistry& Registry() {
  static SpaceRegistry& r = *[] {
    auto* reg = new SpaceRegistry;
    absl::MutexLock lock(&reg->mu);
    reg->spaces.emplace("generic", &CanonicalSpace());
    return reg;
  }();
  return r;
}

// Absent and empty payloads compare equal, as absent sub-messages read as defaults.
bool PayloadEqual(const MessageSet* a, const MessageSet* b) {
  if (a == b) return true;
  return google::protobuf::util::MessageDifferencer::Equals(
      a != nullptr ? *a : MessageSet::default_instance(),
      b != nullptr ? *b : MessageSet::default_instance());
}

const std::string& EmptyString() {
  static const std::string& empty = *new std::string;
  return empty;
}

}  // namespace

const NetSpace& CanonicalSpace() {
  static const CanonicalSpaceImpl& space = *new CanonicalSpaceImpl;
  return space;
}

bool SaveStackTraceEnabled() { return FLAGS_util_status_save_stack_trace.Get(); }

std::string StackSuffix() { return "\n== STACK ==\n" + debugging::CurrentStackText(1); }

Status::Status(const Space* space, Code code, std::string msg)
    : rep_(std::make_shared<Rep>(Rep{space, code, std::move(msg), nullptr, Code::kOk})) {}

const std::string& Status::Msg() const { return rep_ ? rep_->msg : EmptyString(); }

MessageSet* Status::MutablePayload() {
  if (rep_->message_set == nullptr) rep_->message_set = std::make_shared<MessageSet>();
  return rep_->message_set.get();
}

const std::shared_ptr<MessageSet>& Status::shared_message_set() const {
  static const std::shared_ptr<MessageSet>& none = *new std::shared_ptr<MessageSet>;
  return rep_ ? rep_->message_set : none;
}

void Status::set_shared_message_set(std::shared_ptr<MessageSet> payload) {
  if (rep_ != nullptr) rep_->message_set = std::move(payload);
}

Error Status::Err() const {
  if (ok()) return Error();
  return MakeError<StatusError>(*this);
}

std::string Status::SpaceName() const {
  return space() != nullptr ? space()->Name() : std::string("generic");
}

Code Status::CanonicalCode() const {
  if (rep_ == nullptr) return Code::kOk;
  if (!IsCanonical(rep_->space)) {
    if (rep_->canonical_code != Code::kOk) return rep_->canonical_code;
    return rep_->space->CanonicalCode(*this);
  }
  return codes::IsKnown(static_cast<int32_t>(rep_->code)) ? rep_->code : Code::kUnknown;
}

void Status::SetCanonicalCode(Code code) {
  if (rep_ == nullptr || IsCanonical(rep_->space)) return;
  rep_->canonical_code = code;
}

Status Status::Canonical() const {
  if (rep_ == nullptr || IsCanonical(rep_->space)) return *this;
  Status c(nullptr, CanonicalCode(), rep_->msg);
  if (rep_->message_set != nullptr) {
    c.rep_->message_set = std::make_shared<MessageSet>(*rep_->message_set);  // deep copy
  }
  return c;
}

std::string Status::ShortString() const {
  if (ok()) return "OK";
  const Space& sp = rep_->space != nullptr ? *rep_->space : CanonicalSpace();
  std::string text = sp.CodeText(rep_->code);
  if (text.empty()) text = Sprintf("%d", static_cast<int32_t>(rep_->code));
  return sp.Name() + "::" + text;
}

std::string Status::String() const {
  std::string s = ShortString();
  if (!Msg().empty()) s += ": " + Msg();
  return s;
}

bool Equal(const Status& a, const Status& b) {
  return a.code() == b.code() && a.SpaceName() == b.SpaceName() &&
         a.canonical_code_field() == b.canonical_code_field() && a.Msg() == b.Msg() &&
         PayloadEqual(a.message_set(), b.message_set());
}

bool ShallowEqual(const Status& a, const Status& b) {
  return a.code() == b.code() && a.SpaceName() == b.SpaceName();
}

bool Status::Equal(const Status& other) const { return status::Equal(*this, other); }
bool Status::ShallowEqual(const Status& other) const {
  return status::ShallowEqual(*this, other);
}

Status New(Code code, std::string_view msg) {
  std::string m(msg);
  if (SaveStackTraceEnabled()) m += StackSuffix();
  return Status(nullptr, code, std::move(m));
}

void ToProto(const Status& s, util::StatusProto* out) {
  out->Clear();
  if (s.absent()) return;
  if (s.code() != Code::kOk) {
    out->set_code(static_cast<int32_t>(s.code()));
    out->set_space(s.SpaceName());
  }
  if (!IsCanonical(s.space())) out->set_canonical_code(static_cast<int32_t>(s.CanonicalCode()));
  if (!s.Msg().empty()) out->set_message(s.Msg());
  // Protocol messages own their parts, so the payload is copied here rather than shared.
  if (s.message_set() != nullptr) *out->mutable_message_set() = *s.message_set();
}

util::StatusProto Status::Proto() const {
  util::StatusProto p;
  ToProto(*this, &p);
  return p;
}

Status FromProto(const util::StatusProto* msg) {
  if (msg == nullptr || msg->code() == 0) return Status();
  Status s(nullptr, static_cast<Code>(msg->code()), msg->message());
  if (msg->has_message_set()) {
    s.set_shared_message_set(std::make_shared<MessageSet>(msg->message_set()));
  }
  const std::string& name = msg->space();
  if (name.empty() || name == "generic") return s;
  if (const Space* space = FindSpace(name)) {
    Status found(space, s.code(), s.Msg());
    found.set_shared_message_set(s.shared_message_set());
    found.SetCanonicalCode(static_cast<Code>(msg->canonical_code()));
    return found;
  }
  Code code = msg->canonical_code() != 0 ? static_cast<Code>(msg->canonical_code())
                                         : Code::kUnknown;
  Status unknown(nullptr, code,
                 Sprintf("invalid status %s::%d: %s", name, msg->code(), msg->message()));
  unknown.set_shared_message_set(s.shared_message_set());
  return unknown;
}

void RegisterSpace(const Space* space) {
  SpaceRegistry& reg = Registry();
  std::string name = space->Name();
  {
    absl::MutexLock lock(&reg.mu);
    if (reg.spaces.emplace(name, space).second) return;
  }
  PanicNow(Sprintf("%s: duplicate RegisterSpace: %s", kModulePath, name));
}

const Space* FindSpace(std::string_view name) {
  SpaceRegistry& reg = Registry();
  absl::ReaderMutexLock lock(&reg.mu);
  auto it = reg.spaces.find(absl::string_view(name.data(), name.size()));
  return it != reg.spaces.end() ? it->second : nullptr;
}

bool StatusError::Timeout() const {
  const Space* sp = s_.space() != nullptr ? s_.space() : &CanonicalSpace();
  if (const auto* net = dynamic_cast<const NetSpace*>(sp)) return net->Timeout(s_);
  return s_.CanonicalCode() == Code::kDeadlineExceeded;
}

bool StatusError::Temporary() const {
  const Space* sp = s_.space() != nullptr ? s_.space() : &CanonicalSpace();
  if (const auto* net = dynamic_cast<const NetSpace*>(sp)) return net->Temporary(s_);
  return s_.CanonicalCode() == Code::kUnavailable;
}

bool StatusError::Equal(const Error& other) const {
  const auto* o = dynamic_cast<const StatusError*>(other.node());
  return o != nullptr && status::Equal(s_, o->s_);
}

bool StatusError::Is(const ErrorNode& target) const {
  const auto* c = dynamic_cast<const CanonicalError*>(&target);
  return c != nullptr && c->code() == s_.CanonicalCode();
}

std::string CanonicalError::Message() const {
  return codes::PlainTextOrCode(static_cast<int32_t>(code_));
}

Status CanonicalError::GetStatus() const { return Status(nullptr, code_, Message()); }

bool CanonicalError::Is(const ErrorNode& target) const {
  const auto* c = dynamic_cast<const CanonicalError*>(&target);
  return c != nullptr && c->code_ == code_;
}

Error CanonicalErr(Code code) { return MakeError<CanonicalError>(code); }

}  // namespace hov::status
