// A DevTools connection as the encoder holds it: the typed protocol client over one WebSocket,
// to the browser or to one of its pages.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "noctra/utils/mcp/devtools/client.h"
#include "noctra/utils/mcp/devtools/protocol.h"

namespace hov::devtoolsholder {

// The write buffer asked for when no dialer is given: a frame of several megabytes leaves in one
// message.
inline constexpr size_t kWriteBufferBytes = 103809024;  // 99 MiB

class Holder {
 public:
  explicit Holder(std::unique_ptr<devtools::Client> client) : client_(std::move(client)) {}
  ~Holder() { Close(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  devtools::Client& client() { return *client_; }

  // Closes the connection. Harmless when already closed.
  void Close() {
    if (client_) client_->Close();
  }

  // Target.createTarget for `url` as a background target that the browser keeps hidden.
  Result<devtools::CreateTargetReply> CreateHiddenTarget(const Context& ctx, std::string_view url);

 private:
  std::unique_ptr<devtools::Client> client_;
};

// Connects to `ws_url`. With a dialer its options are used as they stand; without one, the
// connection asks for the 99 MiB write buffer and message compression.
Result<std::unique_ptr<Holder>> NewHolder(const Context& ctx, std::string_view ws_url,
                                          const devtools::DialOptions* dialer = nullptr);

// The browser address with its path replaced by "/devtools/page/<target id>".
std::string BrowserWsToPageWs(std::string_view browser_ws_url, std::string_view target_id);

// Connects a new Holder to a target's own page address.
Result<std::unique_ptr<Holder>> NewHolderForPage(const Context& ctx, std::string_view browser_ws_url,
                                                 std::string_view target_id);

}  // namespace hov::devtoolsholder
