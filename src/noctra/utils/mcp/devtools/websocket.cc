#include "noctra/utils/mcp/devtools/websocket.h"

// Asio's coroutine support headers use std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <chrono>
#include <deque>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "base/errors/sentinels.h"
#include "base/sync/event.h"
#include "base/sync/select.h"
#include "base/task/task.h"

namespace hov::devtools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

Error FromBoost(std::string_view what, const beast::error_code& ec) {
  return Errorf("websocket %s: %s", what, ec.message());
}

std::chrono::steady_clock::duration ToChrono(absl::Duration d) {
  return absl::ToChronoNanoseconds(d);
}

}  // namespace

Result<WsAddress> ParseWsAddress(std::string_view url) {
  constexpr std::string_view kScheme = "ws://";
  if (url.substr(0, kScheme.size()) != kScheme) {
    return Errorf("websocket address %q: scheme must be ws", url);
  }
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  WsAddress addr;
  addr.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (addr.target[0] == '?') addr.target.insert(0, "/");
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Errorf("websocket address %q: bad host", url);
    addr.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Errorf("websocket address %q: bad host", url);
      addr.port = std::string(after.substr(1));
    }
  } else {
    size_t colon = authority.rfind(':');
    addr.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) addr.port = std::string(authority.substr(colon + 1));
  }
  if (addr.host.empty()) return Errorf("websocket address %q: no host", url);
  if (addr.port.empty()) addr.port = "80";
  for (char c : addr.port) {
    if (c < '0' || c > '9' || addr.port.size() > 5) {
      return Errorf("websocket address %q: bad port", url);
    }
  }
  return addr;
}

struct WebSocket::Impl {
  struct Outgoing {
    std::string text;
    Event done;
    Error err;  // written before done fires
  };

  asio::io_context ioc{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
  tcp::resolver resolver{ioc};
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer read_buffer;
  MessageHandler on_message;
  ClosedHandler on_closed;
  DialOptions options;
  WsAddress address;

  // The outcome of dialling; dial_err is written before dialled fires.
  Event dialled;
  Error dial_err;
  Event thread_done;
  std::atomic<bool> close_requested{false};

  // I/O thread only.
  std::deque<std::shared_ptr<Outgoing>> queue;
  bool writing = false;
  bool ended = false;

  void Start() {
    resolver.async_resolve(address.host, address.port,
                           [this](beast::error_code ec, tcp::resolver::results_type results) {
                             if (ec) return FinishDial(FromBoost("resolve", ec));
                             OnResolved(results);
                           });
  }

  void OnResolved(const tcp::resolver::results_type& results) {
    beast::get_lowest_layer(ws).expires_after(ToChrono(options.handshake_timeout));
    beast::get_lowest_layer(ws).async_connect(
        results, [this](beast::error_code ec, const tcp::endpoint&) {
          if (ec) return FinishDial(FromBoost("connect", ec));
          beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
          if (options.compression) {
            websocket::permessage_deflate pmd;
            pmd.client_enable = true;
            // Frames are base64 text that deflate shrinks by a quarter at best; the fastest
            // level keeps the cost per frame low.
            pmd.compLevel = 1;
            ws.set_option(pmd);
          }
          if (options.write_buffer_bytes > 0) ws.write_buffer_bytes(options.write_buffer_bytes);
          ws.auto_fragment(false);
          ws.read_message_max(options.max_message_bytes);
          std::string host = address.host + ":" + address.port;
          ws.async_handshake(host, address.target, [this](beast::error_code ec) {
            if (ec) return FinishDial(FromBoost("handshake", ec));
            beast::get_lowest_layer(ws).expires_never();
            websocket::stream_base::timeout timeouts{};
            timeouts.handshake_timeout = std::chrono::seconds(2);  // the closing handshake
            timeouts.idle_timeout = websocket::stream_base::none();
            timeouts.keep_alive_pings = false;
            ws.set_option(timeouts);
            FinishDial(Error());
            ReadNext();
          });
        });
  }

  void FinishDial(Error err) {
    dial_err = std::move(err);
    if (dial_err) ended = true;
    dialled.Fire();
  }

  void ReadNext() {
    ws.async_read(read_buffer, [this](beast::error_code ec, size_t) {
      if (ec) return End(ec == websocket::error::closed ? New("websocket closed by peer")
                                                          : FromBoost("read", ec));
      std::string message = beast::buffers_to_string(read_buffer.data());
      read_buffer.consume(read_buffer.size());
      // A large message leaves a large buffer behind; do not keep it between messages.
      if (read_buffer.capacity() > (size_t{1} << 20)) read_buffer.shrink_to_fit();
      on_message(std::move(message));
      ReadNext();
    });
  }

  void Enqueue(std::shared_ptr<Outgoing> out) {
    if (ended) {
      out->err = New("websocket connection is closed");
      out->done.Fire();
      return;
    }
    queue.push_back(std::move(out));
    if (!writing) WriteNext();
  }

  void WriteNext() {
    if (queue.empty() || ended) {
      writing = false;
      return;
    }
    writing = true;
    ws.text(true);
    ws.async_write(asio::buffer(queue.front()->text), [this](beast::error_code ec, size_t) {
      std::shared_ptr<Outgoing> out = std::move(queue.front());
      queue.pop_front();
      out->text = std::string();
      if (ec) out->err = FromBoost("write", ec);
      out->done.Fire();
      if (ec) return End(FromBoost("write", ec));
      WriteNext();
    });
  }

  // Ends the connection once: fails what is queued and tells the owner.
  void End(Error why) {
    if (ended) return;
    ended = true;
    for (auto& out : queue) {
      out->err = New("websocket connection is closed");
      out->done.Fire();
    }
    queue.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    if (on_closed) on_closed(close_requested.load() ? Error() : std::move(why));
  }

  void StartClose() {
    if (ended) return Stop();
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(2));
    ws.async_close(websocket::close_code::normal, [this](beast::error_code) {
      End(Error());
      Stop();
    });
  }

  void Stop() {
    work.reset();
    ioc.stop();
  }
};

Result<std::unique_ptr<WebSocket>> WebSocket::Dial(const Context& ctx, std::string_view url,
                                                   const DialOptions& options,
                                                   MessageHandler on_message,
                                                   ClosedHandler on_closed) {
  HOV_ASSIGN_OR_RETURN(WsAddress address, ParseWsAddress(url));
  if (Error err = ctx.Err()) return err;
  auto impl = std::make_shared<Impl>();
  impl->options = options;
  impl->address = std::move(address);
  impl->on_message = std::move(on_message);
  impl->on_closed = std::move(on_closed);
  task::Go("devtools-io", [impl] {
    impl->ioc.run();
    impl->thread_done.Fire();
  });
  asio::post(impl->ioc, [raw = impl.get()] { raw->Start(); });
  std::unique_ptr<WebSocket> conn(new WebSocket(impl));
  bool cancelled = false;
  Select({OnRecv(impl->dialled), OnRecv(ctx.Done(), [&] { cancelled = true; })});
  if (cancelled && !impl->dialled.HasFired()) {
    conn->Close();
    return ctx.Err();
  }
  impl->dialled.Wait();
  if (impl->dial_err) {
    Error err = impl->dial_err;
    conn->Close();
    return err;
  }
  return conn;
}

WebSocket::~WebSocket() { Close(); }

Error WebSocket::Send(const Context& ctx, std::string message) {
  if (impl_->close_requested.load()) return New("websocket connection is closed");
  auto out = std::make_shared<Impl::Outgoing>();
  out->text = std::move(message);
  asio::post(impl_->ioc, [raw = impl_.get(), out] { raw->Enqueue(out); });
  Error err;
  Select({OnRecv(out->done, [&] { err = out->err; }),
          OnRecv(ctx.Done(), [&] { err = ctx.Err(); }),
          OnRecv(impl_->thread_done, [&] {
            err = out->done.HasFired() ? out->err : New("websocket connection is closed");
          })});
  return err;
}

void WebSocket::Close() {
  if (!impl_ || impl_->close_requested.exchange(true)) return;
  asio::post(impl_->ioc, [raw = impl_.get()] { raw->StartClose(); });
  if (!impl_->thread_done.WaitFor(absl::Seconds(3))) {
    impl_->ioc.stop();
    impl_->thread_done.Wait();
  }
}

}  // namespace hov::devtools
