#include "testing/devtools/fake_peer.h"

// Asio's coroutine support headers use std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace hov::testutil {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

class BeastConn : public FakeDevToolsPeer::Conn {
 public:
  BeastConn(tcp::socket socket, bool deflate) : ws_(std::move(socket)) {
    if (deflate) {
      websocket::permessage_deflate pmd;
      pmd.server_enable = true;
      ws_.set_option(pmd);
    }
    ws_.read_message_max(size_t{64} << 20);
    beast::flat_buffer buf;
    beast::http::request<beast::http::string_body> req;
    beast::http::read(ws_.next_layer(), buf, req);
    path_ = std::string(req.target());
    ws_.accept(req);
  }
  const std::string& path() const override { return path_; }
  nlohmann::json Read() override {
    beast::flat_buffer buf;
    ws_.read(buf);
    return nlohmann::json::parse(beast::buffers_to_string(buf.data()));
  }
  void Write(const std::string& text) override {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }
  void Drop() override {
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
  }

 private:
  websocket::stream<tcp::socket> ws_;
  std::string path_;
};

}  // namespace

struct FakeDevToolsPeer::Impl {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread accept_thread;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::vector<std::thread> scripts;
};

FakeDevToolsPeer::FakeDevToolsPeer(Script script, bool deflate) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->accept_thread = std::thread([impl, script = std::move(script), deflate] {
    for (;;) {
      tcp::socket socket(impl->ioc);
      beast::error_code ec;
      impl->acceptor.accept(socket, ec);
      if (ec || impl->stopping.load()) return;
      std::lock_guard<std::mutex> lock(impl->mu);
      impl->scripts.emplace_back([script, deflate, socket = std::move(socket)]() mutable {
        try {
          BeastConn conn(std::move(socket), deflate);
          script(conn);
        } catch (const std::exception&) {
          // The client went away: the script ends.
        }
      });
    }
  });
}

FakeDevToolsPeer::~FakeDevToolsPeer() {
  beast::error_code ignored;
  // A blocked accept is woken by a connection, not by closing the acceptor from another thread.
  impl_->stopping.store(true);
  {
    tcp::socket poke(impl_->ioc);
    poke.connect(impl_->acceptor.local_endpoint(), ignored);
    impl_->accept_thread.join();
  }
  impl_->acceptor.close(ignored);
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (std::thread& t : impl_->scripts) t.join();
}

std::string FakeDevToolsPeer::Url(const std::string& path) const {
  return "ws://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()) + path;
}

}  // namespace hov::testutil
