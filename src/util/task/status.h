// Status values: the outcome of an operation as a code in an error space, a message and a
// payload of typed details.
//
// Codes of the built-in space ("generic") are the canonical codes; other spaces define their own
// codes and say how each maps to a canonical code. A Status is a handle: copies share one
// object, which is built by one thread and then only read. The absent status (a
// default-constructed handle) stands for OK wherever one is accepted.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/errors/capabilities.h"
#include "base/errors/codes.h"
#include "base/errors/errors.h"
#include "util/task/message_set.pb.h"

namespace util {
class StatusProto;
}  // namespace util

namespace hov::status {

using MessageSet = proto2::bridge::MessageSet;

class Status;

// An error space; spaces are process-lifetime objects registered by name.
class Space {
 public:
  virtual ~Space() = default;
  // The canonical code of a status of this space.
  virtual Code CanonicalCode(const Status& s) const = 0;
  // The text of a code of this space (empty: the number is shown instead).
  virtual std::string CodeText(Code code) const = 0;
  virtual std::string Name() const = 0;
};

// A space whose statuses can also say whether they are timeouts or temporary.
class NetSpace : public Space {
 public:
  virtual bool Temporary(const Status& s) const = 0;
  virtual bool Timeout(const Status& s) const = 0;
};

// The canonical space, "generic".
const NetSpace& CanonicalSpace();

class Status {
 public:
  // The absent status (OK).
  Status() = default;
  // A status of `space` (null: the canonical space).
  Status(const Space* space, Code code, std::string msg);

  bool absent() const { return rep_ == nullptr; }
  bool ok() const { return rep_ == nullptr || rep_->code == Code::kOk; }

  // Fields; an absent status reads as an empty one.
  const Space* space() const { return rep_ ? rep_->space : nullptr; }
  Code code() const { return rep_ ? rep_->code : Code::kOk; }
  const std::string& Msg() const;
  // The payload, or null.
  const MessageSet* message_set() const { return rep_ ? rep_->message_set.get() : nullptr; }
  // The canonical code set explicitly for a non-canonical space (0 when not set).
  Code canonical_code_field() const { return rep_ ? rep_->canonical_code : Code::kOk; }

  // No error for an absent or OK status; otherwise the error view of this same object.
  Error Err() const;
  // The space's name; "generic" for an absent status or space.
  std::string SpaceName() const;
  Code CanonicalCode() const;
  // Stores an explicit canonical code; only for a status of a present, non-canonical space.
  void SetCanonicalCode(Code code);
  // A status of the canonical space with the same meaning (this one when it already is).
  Status Canonical() const;

  // "generic::not_found" / "OK".
  std::string ShortString() const;
  // ShortString, then ": " and the message when there is one.
  std::string String() const;

  bool Equal(const Status& other) const;
  bool ShallowEqual(const Status& other) const;

  // The stored form of this status.
  util::StatusProto Proto() const;

  // Typed details in the payload, keyed by extension.
  template <class Id, class M>
  Error SetExtension(const Id& id, const M& value);
  template <class Id>
  auto GetExtension(const Id& id) const
      -> Result<std::decay_t<decltype(std::declval<const MessageSet&>().GetExtension(id))>>;
  template <class Id>
  bool HasExtension(const Id& id) const {
    return message_set() != nullptr && message_set()->HasExtension(id);
  }

  // Shares the payload (for building statuses from others).
  const std::shared_ptr<MessageSet>& shared_message_set() const;
  void set_shared_message_set(std::shared_ptr<MessageSet> payload);

  // Identity of the shared object (the error view holds the same one).
  const void* identity() const { return rep_.get(); }

 private:
  friend class StatusError;
  struct Rep {
    const Space* space = nullptr;
    Code code = Code::kOk;
    std::string msg;
    std::shared_ptr<MessageSet> message_set;
    Code canonical_code = Code::kOk;
  };
  explicit Status(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
  MessageSet* MutablePayload();

  std::shared_ptr<Rep> rep_;
};

// "status: the current status is nil" and "proto: missing extension".
HOV_SENTINEL_ERROR(ErrNilStatus, "status: the current status is nil");
HOV_SENTINEL_ERROR(ErrMissingExtension, "proto: missing extension");

// A status of the canonical space. With the flag "util_status_save_stack_trace" on, the message
// gets "\n== STACK ==\n" and the current thread's stack appended.
Status New(Code code, std::string_view msg);

// Equality of two statuses; absent ones count as empty ones.
bool Equal(const Status& a, const Status& b);
bool ShallowEqual(const Status& a, const Status& b);

// Into and out of the stored form.
void ToProto(const Status& s, util::StatusProto* out);
Status FromProto(const util::StatusProto* msg);

// The space registry. Registering a second space of one name panics.
void RegisterSpace(const Space* space);
const Space* FindSpace(std::string_view name);

// The error view of a non-OK status.
// Offers the Statuser capability (the status itself) and NetErrorish.
class StatusError final : public ErrorNode, public Statuser, public NetErrorish {
 public:
  explicit StatusError(Status s) : s_(std::move(s)) {}
  std::string Message() const override { return s_.String(); }
  Status GetStatus() const override { return s_; }
  bool Timeout() const override;
  bool Temporary() const override;
  bool Equal(const Error& other) const;
  // True only for a canonical error whose code is this status's canonical code.
  bool Is(const ErrorNode& target) const override;

 private:
  Status s_;
};

// An error that is just a canonical code.
class CanonicalError final : public ErrorNode, public Statuser, public NetErrorish {
 public:
  explicit CanonicalError(Code code) : code_(code) {}
  Code code() const { return code_; }
  // The plain text of the code ("canceled"), or "code %v".
  std::string Message() const override;
  // A new canonical status with this code and the plain text as message.
  Status GetStatus() const override;
  bool Timeout() const override { return code_ == Code::kDeadlineExceeded; }
  bool Temporary() const override { return code_ == Code::kUnavailable; }
  // A canonical error is just its code: any two with the same code match.
  bool Is(const ErrorNode& target) const override;

 private:
  Code code_;
};

Error CanonicalErr(Code code);

// The flag's current value (for code that appends stacks the same way).
bool SaveStackTraceEnabled();
std::string StackSuffix();

// --- templates ------------------------------------------------------------------------------

template <class Id, class M>
Error Status::SetExtension(const Id& id, const M& value) {
  if (rep_ == nullptr) return ErrNilStatus;
  *MutablePayload()->MutableExtension(id) = value;
  return Error();
}

template <class Id>
auto Status::GetExtension(const Id& id) const
    -> Result<std::decay_t<decltype(std::declval<const MessageSet&>().GetExtension(id))>> {
  if (rep_ == nullptr) return Error(ErrNilStatus);
  if (message_set() == nullptr || !message_set()->HasExtension(id)) {
    return Error(ErrMissingExtension);
  }
  return message_set()->GetExtension(id);
}

}  // namespace hov::status
