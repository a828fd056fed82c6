// A client WebSocket connection for the DevTools protocol: text messages in both directions over
// one TCP connection, with optional permessage-deflate.
//
// The connection owns one I/O thread that does nothing but socket work: every received message
// goes to the message callback on that thread (which must hand it on without blocking), and Send
// queues a message for that thread to write. Messages are written whole and in the order Send
// was called.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"

namespace hov::devtools {

struct DialOptions {
  // Size of the buffer a message is framed and compressed through; 0 keeps the library's
  // default. A message up to this size leaves in one frame.
  size_t write_buffer_bytes = 0;
  // Offers permessage-deflate in the handshake; used when the server accepts it.
  bool compression = false;
  // A received message larger than this fails the connection (the peer is not trusted to bound
  // its own messages).
  size_t max_message_bytes = size_t{64} << 20;
  // Time for connecting and the opening handshake, on top of the caller's context.
  absl::Duration handshake_timeout = absl::Seconds(30);
};

// The parts of a "ws://host:port/path" address.
struct WsAddress {
  std::string host;
  std::string port;
  std::string target;  // path and query, "/" when empty
};
// Only the "ws" scheme is accepted: the DevTools endpoints are plain loopback sockets.
Result<WsAddress> ParseWsAddress(std::string_view url);

class WebSocket {
 public:
  // Called on the I/O thread with each received text or binary message.
  using MessageHandler = std::function<void(std::string message)>;
  // Called once on the I/O thread when the connection ends, with why (nil after Close).
  using ClosedHandler = std::function<void(Error why)>;

  // Connects and completes the opening handshake; then starts delivering messages.
  static Result<std::unique_ptr<WebSocket>> Dial(const Context& ctx, std::string_view url,
                                                 const DialOptions& options,
                                                 MessageHandler on_message,
                                                 ClosedHandler on_closed);

  ~WebSocket();  // Close()
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Queues `message` as one text message and waits until it was written, the connection failed
  // or ctx ended. A message abandoned through ctx is still written whole, so the stream of
  // messages stays well formed.
  Error Send(const Context& ctx, std::string message);

  // Sends a close frame (waiting at most two seconds for the peer's), closes the socket and
  // stops the I/O thread. Idempotent; safe to call from any thread but the I/O thread.
  void Close();

  struct Impl;

 private:
  explicit WebSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace hov::devtools
