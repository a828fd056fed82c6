// The DevTools protocol over one WebSocket connection: JSON calls with ids whose replies are
// matched back to the caller, and events handed to subscribers by method name.
//
//   HOV_ASSIGN_OR_RETURN(auto client, Client::Dial(ctx, url, {}));
//   HOV_ASSIGN_OR_RETURN(nlohmann::json result, client->Call(ctx, "Runtime.enable", "{}"));
//
// Calls may be made from any number of tasks at once. Replies and events are parsed on the
// connection's I/O thread, bounded in nesting depth, and never block it: a subscriber that
// falls more than its capacity behind loses its subscription (its next receive fails) instead
// of stalling every reply.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/sync/channel.h"
#include "noctra/utils/mcp/devtools/websocket.h"

namespace hov::devtools {

// Received JSON nested deeper than this is refused.
inline constexpr int kMaxMessageDepth = 64;

// Parses one protocol message; fails on malformed JSON, nesting deeper than kMaxMessageDepth
// or a value that is not an object.
Result<nlohmann::json> ParseMessage(std::string_view text);

// The error a call's reply carried ("error": {"code", "message", "data"}).
class ProtocolError : public ErrorNode {
 public:
  ProtocolError(int64_t code, std::string message, std::string data)
      : code_(code), message_(std::move(message)), data_(std::move(data)) {}
  std::string Message() const override;
  int64_t code() const { return code_; }

 private:
  int64_t code_;
  std::string message_;
  std::string data_;
};

// The events of one method, in arrival order.
class Subscription {
 public:
  // The next event's "params"; fails when ctx ends, the connection closed or the subscriber
  // fell too far behind.
  Result<nlohmann::json> Next(const Context& ctx);

 private:
  friend class Client;
  struct State {
    Channel<nlohmann::json> events;
    std::string method;
    std::atomic<bool> overflowed{false};
  };
  explicit Subscription(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Client {
 public:
  static Result<std::unique_ptr<Client>> Dial(const Context& ctx, std::string_view url,
                                              const DialOptions& options);
  ~Client();  // Close()
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `method` with `params_json` (a JSON object's text, written into the message as it
  // stands, so large arguments are not copied through a JSON tree) and waits for the reply.
  // Returns the reply's "result" (an empty object when it has none), a ProtocolError for an
  // "error" reply, or why no reply came.
  Result<nlohmann::json> Call(const Context& ctx, std::string_view method,
                              std::string_view params_json);

  // Delivers every later event named `method`, up to `capacity` unread.
  Subscription Subscribe(std::string method, size_t capacity = 64);

  // Closes the connection: pending calls fail, subscriptions end. Idempotent.
  void Close();

 private:
  struct Pending {
    Event done;
    Result<nlohmann::json> reply = nlohmann::json();  // written before done fires
  };
  Client() = default;
  void OnMessage(std::string text);
  void OnClosed(Error why);

  std::unique_ptr<WebSocket> conn_;
  std::atomic<int64_t> next_id_{1};
  absl::Mutex mu_;
  absl::flat_hash_map<int64_t, std::shared_ptr<Pending>> pending_ ABSL_GUARDED_BY(mu_);
  std::vector<std::shared_ptr<Subscription::State>> subscriptions_ ABSL_GUARDED_BY(mu_);
  Error closed_ ABSL_GUARDED_BY(mu_);
  bool is_closed_ ABSL_GUARDED_BY(mu_) = false;
};

}  // namespace hov::devtools
