#include "util/task/fromerror.h"

#include <cerrno>
#include <string_view>

#include "absl/strings/match.h"
#include "util/task/errordetail.pb.h"
#include "util/task/status.pb.h"

namespace hov::status {
namespace {

// The error itself, or the cause of a path, link or system-call error at its top: the one level
// the platform's existence and permission checks look through.
Error Underlying(const Error& e) {
  if (const auto* p = dynamic_cast<const PathError*>(e.node())) return p->Err;
  if (const auto* l = dynamic_cast<const LinkError*>(e.node())) return l->Err;
  if (const auto* s = dynamic_cast<const SyscallError*>(e.node())) return s->Err;
  return e;
}

bool UnderlyingIs(const Error& e, const Error& sentinel, int errno_a, int errno_b) {
  Error u = Underlying(e);
  if (u == sentinel) return true;
  const auto* en = dynamic_cast<const ErrnoError*>(u.node());
  return en != nullptr && (en->errnum() == errno_a || en->errnum() == errno_b);
}

// The sentinel table; nullopt when the error is not one it knows.
std::optional<Code> FromSentinelTable(const Error& e) {
  if (e == ErrEOF) return Code::kOutOfRange;
  if (e == ErrClosedPipe || e == ErrNoProgress || e == ErrShortBuffer || e == ErrShortWrite ||
      e == ErrUnexpectedEOF) {
    return Code::kFailedPrecondition;
  }
  if (e == ErrInvalid) return Code::kInvalidArgument;
  if (e == Canceled) return Code::kCanceled;
  if (e == DeadlineExceeded) return Code::kDeadlineExceeded;
  if (const auto* p = dynamic_cast<const PathError*>(e.node()); p != nullptr && !p->Err) {
    return Code::kOk;
  }
  if (UnderlyingIs(e, ErrExist, EEXIST, ENOTEMPTY)) return Code::kAlreadyExists;
  if (UnderlyingIs(e, ErrNotExist, ENOENT, ENOENT)) return Code::kNotFound;
  if (UnderlyingIs(e, ErrPermission, EACCES, EPERM)) return Code::kPermissionDenied;
  return std::nullopt;
}

Code FromNumError(const NumError& n) {
  if (n.Err == ErrRange) return Code::kOutOfRange;
  if (n.Err == ErrSyntax) return Code::kInvalidArgument;
  std::string text = n.Err.Message();
  if (absl::StartsWith(text, "invalid base ") || absl::StartsWith(text, "invalid bit size ")) {
    return Code::kInvalidArgument;
  }
  return Code::kUnknown;
}

}  // namespace

std::optional<Status> StatusOf(const ErrorNode& node) {
  if (const auto* s = dynamic_cast<const Statuser*>(&node)) return s->GetStatus();
  if (const auto* c = dynamic_cast<const ConnectError*>(&node)) return StatusOfConnectError(*c);
  return std::nullopt;
}

std::pair<Status, bool> FromError(const Error& err) {
  if (!err) return {Status(), true};
  if (std::optional<Status> own = StatusOf(*err.node())) {
    if (!own->ok()) return {*own, true};
    return {Status(), false};
  }
  std::optional<Status> inner;
  Walk(err, [&](const Error& e) {
    inner = StatusOf(*e.node());
    return !inner.has_value();
  });
  if (!inner.has_value() || inner->ok()) return {Status(), false};
  Status s(inner->space(), inner->code(), err.Message());
  s.SetCanonicalCode(inner->canonical_code_field());
  if (inner->message_set() != nullptr) {
    s.set_shared_message_set(std::make_shared<MessageSet>(*inner->message_set()));
  }
  return {s, true};
}

Code ApproximateCanonicalCode(const Error& err) {
  if (!err) return Code::kOk;
  std::optional<Code> decided;
  Walk(err, [&](const Error& e) {
    const ErrorNode& n = *e.node();
    if (const auto* c = dynamic_cast<const CanonicalError*>(&n)) {
      decided = c->code();
    } else if (const auto* num = dynamic_cast<const NumError*>(&n)) {
      decided = FromNumError(*num);
    } else if (std::optional<Status> s = StatusOf(n)) {
      decided = s->CanonicalCode();
    } else {
      decided = FromSentinelTable(e);
    }
    return !decided.has_value();
  });
  return decided.value_or(Code::kUnknown);
}

Status FromRPCStatus(const google::rpc::Status& rpc) {
  for (const google::protobuf::Any& detail : rpc.details()) {
    if (detail.Is<util::StatusProto>()) {
      util::StatusProto sp;
      if (detail.UnpackTo(&sp)) return FromProto(&sp);
    }
  }
  std::string msg = rpc.message();
  if (SaveStackTraceEnabled()) msg += StackSuffix();
  Status s(nullptr, static_cast<Code>(rpc.code()), std::move(msg));
  auto payload = std::make_shared<MessageSet>();
  *payload->MutableExtension(util::errordetail::error_details_ext) = rpc;
  s.set_shared_message_set(std::move(payload));
  return s;
}

Status StatusOfConnectError(const ConnectError& e) {
  google::rpc::Status rpc;
  rpc.set_code(static_cast<int32_t>(e.code()));
  rpc.set_message(e.RawMessage());
  for (const auto& d : e.details()) *rpc.add_details() = d;
  return FromRPCStatus(rpc);
}

}  // namespace hov::status

namespace hov::errordetail {

Result<google::rpc::Status> Get(const status::Status& s) {
  return s.GetExtension(util::errordetail::error_details_ext);
}

}  // namespace hov::errordetail
