#include "utils/neterr/net_errors.h"

#include <errno.h>

#include <array>

#include "absl/strings/ascii.h"

namespace hov::utils {
namespace {

// The inner NetErrorish of an operation's cause, looking through one
// system-call layer as the platform does.
const NetErrorish* InnerNetErrorish(const Error& err) {
  if (!err) return nullptr;
  if (const auto* sys = dynamic_cast<const SyscallError*>(err.node())) {
    return sys->Err ? dynamic_cast<const NetErrorish*>(sys->Err.node()) : nullptr;
  }
  return dynamic_cast<const NetErrorish*>(err.node());
}

bool IsTransient(const ErrorNode& node) {
  if (dynamic_cast<const ErrnoError*>(&node) != nullptr) return false;
  if (&node == DeadlineExceeded.node()) return false;
  const auto* ne = dynamic_cast<const NetErrorish*>(&node);
  return ne != nullptr && (ne->Timeout() || ne->Temporary());
}

bool HasTransientNetError(const Error& err) {
  if (!err) return false;
  const ErrorNode& node = *err.node();
  if (IsTransient(node)) return true;
  if (const auto* conv = dynamic_cast<const NetErrorConverter*>(&node)) {
    Error converted = conv->AsNetError();
    if (converted && IsTransient(*converted.node())) return true;
  }
  for (const Error& cause : node.Causes()) {
    if (HasTransientNetError(cause)) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 13> kNetworkTexts = {
    "operation timed out", "connection reset by peer", "broken pipe",
    "software caused connection abort", "network is down", "no route to host",
    "connection refused", "network is unreachable", "i/o timeout", "connection timed out",
    "http2: client connection lost", "dial tcp", "eof",
};

}  // namespace

std::string OpError::Message() const {
  std::string s = Op;
  if (!Net.empty()) s += " " + Net;
  if (!Addr.empty()) s += " " + Addr;
  s += ": ";
  s += Err.Message();
  return s;
}

bool OpError::Timeout() const {
  const NetErrorish* inner = InnerNetErrorish(Err);
  return inner != nullptr && inner->Timeout();
}

bool OpError::Temporary() const {
  // A reset or aborted connection may work on retry, as the platform says.
  if (const auto* sys = dynamic_cast<const SyscallError*>(Err.node())) {
    if (const auto* no = dynamic_cast<const ErrnoError*>(sys->Err.node())) {
      if (no->errnum() == ECONNRESET || no->errnum() == ECONNABORTED) return true;
    }
  }
  const NetErrorish* inner = InnerNetErrorish(Err);
  return inner != nullptr && inner->Temporary();
}

Error NewOpError(std::string op, std::string net, std::string addr, Error err) {
  return MakeError<OpError>(std::move(op), std::move(net), std::move(addr), std::move(err));
}

std::string URLError::Message() const {
  return Sprintf("%s %q: %s", Op, URL, Err.Message());
}

bool URLError::Timeout() const {
  const auto* ne = Err ? dynamic_cast<const NetErrorish*>(Err.node()) : nullptr;
  return ne != nullptr && ne->Timeout();
}

bool URLError::Temporary() const {
  const auto* ne = Err ? dynamic_cast<const NetErrorish*>(Err.node()) : nullptr;
  return ne != nullptr && ne->Temporary();
}

Error NewURLError(std::string op, std::string url, Error err) {
  return MakeError<URLError>(std::move(op), std::move(url), std::move(err));
}

bool IsNetworkErrno(const Error& err) {
  bool found = false;
  Walk(err, [&](const Error& e) {
    if (const auto* no = dynamic_cast<const ErrnoError*>(e.node())) {
      switch (no->errnum()) {
        case EPIPE:
        case ECONNRESET:
        case ECONNREFUSED:
        case ECONNABORTED:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ETIMEDOUT:
          found = true;
          return false;
        default:
          break;
      }
    }
    return true;
  });
  return found;
}

bool IsNetworkError(const Error& in) {
  if (!in || Is(in, Canceled)) return false;
  Error err = in;
  while (const URLError* url = As<URLError>(err)) {
    err = url->Err;
    if (!err) return false;
  }
  if (IsNetworkErrno(err) || Is(err, ErrNetClosing) || As<NetworkErrorKind>(err) != nullptr ||
      HasTransientNetError(err)) {
    return true;
  }
  const std::string msg = absl::AsciiStrToLower(err.Message());
  for (std::string_view text : kNetworkTexts) {
    if (msg.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace hov::utils
