// A DevTools peer on 127.0.0.1 for tests: accepts WebSocket connections (any path) and runs a
// script on each, on a thread of its own, with plain blocking reads and writes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace hov::testutil {

class FakeDevToolsPeer {
 public:
  // One accepted connection.
  class Conn {
   public:
    virtual ~Conn() = default;
    // The request path of the handshake ("/devtools/page/ID").
    virtual const std::string& path() const = 0;
    // The next message, parsed; throws when the connection is gone (ending the script).
    virtual nlohmann::json Read() = 0;
    virtual void Write(const std::string& text) = 0;
    void WriteJson(const nlohmann::json& message) { Write(message.dump()); }
    // Replies to `call` with `result`.
    void Reply(const nlohmann::json& call, const nlohmann::json& result) {
      WriteJson(nlohmann::json{{"id", call["id"]}, {"result", result}});
    }
    // Drops the TCP connection without a closing handshake.
    virtual void Drop() = 0;
  };
  using Script = std::function<void(Conn&)>;

  explicit FakeDevToolsPeer(Script script, bool deflate = false);
  ~FakeDevToolsPeer();  // stops accepting and waits for the scripts
  FakeDevToolsPeer(const FakeDevToolsPeer&) = delete;
  FakeDevToolsPeer& operator=(const FakeDevToolsPeer&) = delete;

  // "ws://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path = "/devtools/browser/fake") const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hov::testutil
