#include "base/errors/os_errors.h"

#include <cerrno>
#include <cstring>

#include "absl/strings/ascii.h"
#include "base/strfmt/strfmt.h"

namespace hov {

std::string ErrnoError::Message() const {
  char buf[256];
  const char* text = strerror_r(errno_, buf, sizeof(buf));
  std::string s(text);
  // The C library capitalises its messages; the platform's texts are lower case.
  if (!s.empty() && absl::ascii_isupper(static_cast<unsigned char>(s[0])) &&
      !(s.size() > 1 && absl::ascii_isupper(static_cast<unsigned char>(s[1])))) {
    s[0] = absl::ascii_tolower(static_cast<unsigned char>(s[0]));
  }
  return s;
}

bool ErrnoError::Is(const ErrorNode& target) const {
  switch (errno_) {
    case ENOENT:
      return &target == ErrNotExist.node();
    case EEXIST:
    case ENOTEMPTY:
      return &target == ErrExist.node();
    case EACCES:
    case EPERM:
      return &target == ErrPermission.node();
    default:
      return false;
  }
}

bool ErrnoError::Timeout() const {
  return errno_ == EAGAIN || errno_ == EWOULDBLOCK || errno_ == ETIMEDOUT;
}

bool ErrnoError::Temporary() const {
  return errno_ == EINTR || errno_ == EMFILE || errno_ == ENFILE || Timeout();
}

Error Errno(int errnum) { return MakeError<ErrnoError>(errnum); }

std::string PathError::Message() const { return Op + " " + Path + ": " + Err.Message(); }
std::span<const Error> PathError::Causes() const {
  return Err ? std::span<const Error>(&Err, 1) : std::span<const Error>();
}
Error NewPathError(std::string op, std::string path, Error err) {
  return MakeError<PathError>(std::move(op), std::move(path), std::move(err));
}

std::string LinkError::Message() const {
  return Op + " " + Old + " " + New + ": " + Err.Message();
}
std::span<const Error> LinkError::Causes() const {
  return Err ? std::span<const Error>(&Err, 1) : std::span<const Error>();
}

std::string SyscallError::Message() const { return Syscall + ": " + Err.Message(); }
std::span<const Error> SyscallError::Causes() const {
  return Err ? std::span<const Error>(&Err, 1) : std::span<const Error>();
}
Error NewSyscallError(std::string syscall, int errnum) {
  if (errnum == 0) return nullptr;
  return MakeError<SyscallError>(std::move(syscall), Errno(errnum));
}

std::string NumError::Message() const {
  return "strconv." + Func + ": parsing " + strfmt::Quote(Num) + ": " + Err.Message();
}
std::span<const Error> NumError::Causes() const {
  return Err ? std::span<const Error>(&Err, 1) : std::span<const Error>();
}
Error NewNumError(std::string func, std::string num, Error err) {
  return MakeError<NumError>(std::move(func), std::move(num), std::move(err));
}

namespace {
// The error inside a PathError, LinkError or SyscallError at the top, else err itself.
const ErrorNode* Underlying(const Error& err) {
  const ErrorNode* n = err.node();
  if (auto* p = dynamic_cast<const PathError*>(n)) return p->Err.node();
  if (auto* l = dynamic_cast<const LinkError*>(n)) return l->Err.node();
  if (auto* s = dynamic_cast<const SyscallError*>(n)) return s->Err.node();
  return n;
}
bool Matches(const Error& err, ErrorRef target) {
  const ErrorNode* n = Underlying(err);
  if (n == nullptr) return false;
  return n == target.node() || n->Is(*target.node());
}
}  // namespace

bool IsNotExist(const Error& err) { return Matches(err, ErrNotExist); }
bool IsExist(const Error& err) { return Matches(err, ErrExist); }
bool IsPermission(const Error& err) { return Matches(err, ErrPermission); }
bool IsTimeout(const Error& err) {
  const ErrorNode* n = Underlying(err);
  auto* t = dynamic_cast<const NetErrorish*>(n);
  return t != nullptr && t->Timeout();
}

}  // namespace hov
