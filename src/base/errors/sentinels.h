// Sentinel errors of the platform layer, compared by identity through any wrapping.
#pragma once

#include "base/errors/capabilities.h"
#include "base/errors/error.h"

namespace hov {

// A sentinel that also classifies as a network-style timeout.
class TimeoutSentinelError : public SentinelError, public NetErrorish {
 public:
  constexpr TimeoutSentinelError(ImmortalTag t, const char* text) noexcept
      : SentinelError(t, text) {}
  bool Timeout() const override { return true; }
  bool Temporary() const override { return true; }
};

// io
HOV_SENTINEL_ERROR(ErrEOF, "EOF");
HOV_SENTINEL_ERROR(ErrUnexpectedEOF, "unexpected EOF");
HOV_SENTINEL_ERROR(ErrClosedPipe, "io: read/write on closed pipe");
HOV_SENTINEL_ERROR(ErrNoProgress, "multiple Read calls return no data or error");
HOV_SENTINEL_ERROR(ErrShortBuffer, "short buffer");
HOV_SENTINEL_ERROR(ErrShortWrite, "short write");

// file system
HOV_SENTINEL_ERROR(ErrInvalid, "invalid argument");
HOV_SENTINEL_ERROR(ErrPermission, "permission denied");
HOV_SENTINEL_ERROR(ErrExist, "file already exists");
HOV_SENTINEL_ERROR(ErrNotExist, "file does not exist");
HOV_SENTINEL_ERROR(ErrClosed, "file already closed");

// context
HOV_SENTINEL_ERROR(Canceled, "context canceled");
HOV_SENTINEL_ERROR_OF(TimeoutSentinelError, DeadlineExceeded, "context deadline exceeded");

// number parsing
HOV_SENTINEL_ERROR(ErrRange, "value out of range");
HOV_SENTINEL_ERROR(ErrSyntax, "invalid syntax");

}  // namespace hov
