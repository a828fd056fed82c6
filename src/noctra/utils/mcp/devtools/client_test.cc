#include "noctra/utils/mcp/devtools/client.h"

// Asio's coroutine support headers use std::exchange without including <utility>.
#include <utility>

#include <functional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "base/sync/event.h"
#include "base/task/task.h"
#include "gtest/gtest.h"
#include "noctra/utils/mcp/devtools/protocol.h"
#include "testing/fuzz/fuzz.h"

namespace hov::devtools {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ServerSocket = websocket::stream<tcp::socket>;

// A DevTools peer on 127.0.0.1 that accepts one connection and runs `script` on it.
class FakePeer {
 public:
  explicit FakePeer(std::function<void(ServerSocket&)> script, bool deflate = false)
      : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this, script = std::move(script), deflate] {
      try {
        tcp::socket socket(ioc_);
        acceptor_.accept(socket);
        ServerSocket ws(std::move(socket));
        if (deflate) {
          websocket::permessage_deflate pmd;
          pmd.server_enable = true;
          ws.set_option(pmd);
        }
        ws.read_message_max(size_t{64} << 20);
        ws.accept();
        script(ws);
      } catch (const std::exception& e) {
        // The client going away ends the script.
      }
      finished_.Fire();
    });
  }
  ~FakePeer() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  std::string url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/devtools/browser/x";
  }
  const Event& finished() const { return finished_; }

  static nlohmann::json Read(ServerSocket& ws) {
    beast::flat_buffer buf;
    ws.read(buf);
    return nlohmann::json::parse(beast::buffers_to_string(buf.data()));
  }
  static void Write(ServerSocket& ws, const std::string& text) {
    ws.text(true);
    ws.write(asio::buffer(text));
  }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  Event finished_;
};

TEST(ClientTest, RepliesFindTheirCallsAndEventsTheirSubscribers) {
  FakePeer peer([](ServerSocket& ws) {
    nlohmann::json a = FakePeer::Read(ws), b = FakePeer::Read(ws);
    // An event of another method, then one subscribed to, then the replies in reverse order.
    FakePeer::Write(ws, R"({"method":"Runtime.consoleAPICalled","params":{}})");
    FakePeer::Write(ws, R"({"method":"Runtime.bindingCalled","params":{"name":"n","payload":"p","executionContextId":3}})");
    for (const nlohmann::json* call : {&b, &a}) {
      if ((*call)["method"] == "Target.closeTarget") {
        FakePeer::Write(ws, nlohmann::json({{"id", (*call)["id"]},
                                            {"error", {{"code", -32000}, {"message", "No target with given id found"}}}})
                                .dump());
      } else {
        FakePeer::Write(ws, nlohmann::json({{"id", (*call)["id"]},
                                            {"result", {{"targetId", (*call)["params"]["url"]}}}})
                                .dump());
      }
    }
    FakePeer::Read(ws);  // until the client closes
  });
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.url(), {});
  ASSERT_TRUE(client.ok()) << client.error().Message();
  Subscription events = (*client)->Subscribe(std::string(kBindingCalledEvent));

  Result<CreateTargetReply> created = Error();
  Event created_done;
  task::Go([&] {
    CreateTargetArgs args;
    args.url = "about:blank";
    created = CreateTarget(Context::Background(), **client, args.ToJson());
    created_done.Fire();
  });
  // Wait until the first call is on the wire so the peer sees the two in this order.
  absl::SleepFor(absl::Milliseconds(50));
  Error closed = CloseTarget(Context::Background(), **client, "nope");
  created_done.Wait();

  ASSERT_TRUE(created.ok()) << created.error().Message();
  EXPECT_EQ(created->target_id, "about:blank");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed.Message(), "devtools Target.closeTarget: No target with given id found (-32000)");
  const ProtocolError* pe = As<ProtocolError>(closed);
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->code(), -32000);

  Result<nlohmann::json> event = events.Next(Context::Background());
  ASSERT_TRUE(event.ok());
  Result<BindingCalled> binding = ParseBindingCalled(*event);
  ASSERT_TRUE(binding.ok());
  EXPECT_EQ(binding->name, "n");
  EXPECT_EQ(binding->payload, "p");
  EXPECT_EQ(binding->execution_context_id, 3);
}

TEST(ClientTest, LargeMessagesPassWholeWithCompression) {
  const std::string big(20 << 20, 'A');  // a 15 MB frame in base64 is this size
  FakePeer peer(
      [&](ServerSocket& ws) {
        nlohmann::json call = FakePeer::Read(ws);
        std::string value = call["params"]["arguments"][0]["value"];
        FakePeer::Write(ws, nlohmann::json({{"id", call["id"]},
                                            {"result", {{"result", {{"type", "string"}, {"value", value.size()}}},
                                                        {"echo", std::string(8 << 20, 'B')}}}})
                                .dump());
        FakePeer::Read(ws);
      },
      /*deflate=*/true);
  DialOptions options;
  options.write_buffer_bytes = 103809024;
  options.compression = true;
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.url(), options);
  ASSERT_TRUE(client.ok()) << client.error().Message();
  CallFunctionOnArgs args;
  args.function_declaration = "function(x) { return x.length; }";
  args.object_id = "1.2.3";
  args.arguments.push_back({"\"" + big + "\"", ""});
  Result<EvaluateReply> reply = CallFunctionOn(Context::Background(), **client, args);
  ASSERT_TRUE(reply.ok()) << reply.error().Message();
  EXPECT_EQ(reply->result.value, big.size());
}

TEST(ClientTest, LostConnectionFailsCallsAndEndsSubscriptions) {
  FakePeer peer([](ServerSocket& ws) {
    FakePeer::Read(ws);
    beast::get_lowest_layer(ws).close();  // no reply, no closing handshake
  });
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.url(), {});
  ASSERT_TRUE(client.ok());
  Subscription events = (*client)->Subscribe("Runtime.bindingCalled");
  EXPECT_TRUE(RuntimeEnable(Context::Background(), **client));
  EXPECT_FALSE(events.Next(Context::Background()).ok());
  // Later calls fail at once.
  EXPECT_TRUE(AddBinding(Context::Background(), **client, "x"));
}

TEST(ClientTest, CallEndsWithItsContext) {
  Event release;
  FakePeer peer([&](ServerSocket& ws) {
    FakePeer::Read(ws);
    release.Wait();
  });
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.url(), {});
  ASSERT_TRUE(client.ok());
  auto [ctx, cancel] = WithTimeout(Context::Background(), absl::Milliseconds(200));
  Error err = RuntimeEnable(ctx, **client);
  cancel();
  release.Fire();
  ASSERT_TRUE(err);
  EXPECT_TRUE(Is(err, ctx.Err()));
}

TEST(ClientTest, OversizedMessageEndsTheConnection) {
  FakePeer peer([](ServerSocket& ws) {
    nlohmann::json call = FakePeer::Read(ws);
    FakePeer::Write(ws, R"({"id":)" + call["id"].dump() + R"(,"result":{"x":")" +
                            std::string(2 << 20, 'x') + "\"}}");
    FakePeer::Read(ws);
  });
  DialOptions options;
  options.max_message_bytes = 1 << 20;
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.url(), options);
  ASSERT_TRUE(client.ok());
  EXPECT_TRUE(RuntimeEnable(Context::Background(), **client));
}

TEST(ClientTest, DialFailures) {
  for (const char* url : {"http://127.0.0.1:9/x", "ws://", "ws://127.0.0.1:99999/x", "ws://127.0.0.1:1/x"}) {
    EXPECT_FALSE(Client::Dial(Context::Background(), url, {}).ok()) << url;
  }
}

TEST(WsAddressTest, Parts) {
  Result<WsAddress> a = ParseWsAddress("ws://127.0.0.1:9222/devtools/page/AB");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->host, "127.0.0.1");
  EXPECT_EQ(a->port, "9222");
  EXPECT_EQ(a->target, "/devtools/page/AB");
  Result<WsAddress> b = ParseWsAddress("ws://[::1]:80");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->host, "::1");
  EXPECT_EQ(b->target, "/");
}

TEST(ParseMessageTest, RefusesDeepNestingAndNonObjects) {
  EXPECT_TRUE(ParseMessage(R"({"id":1,"result":{}})").ok());
  EXPECT_FALSE(ParseMessage("[1]").ok());
  EXPECT_FALSE(ParseMessage("{").ok());
  std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  Result<nlohmann::json> parsed = ParseMessage(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().Message(), "devtools message nested deeper than 64");
}

TEST(ParseMessageFuzz, NoCrashNoHang) {
  testutil::fuzz::Options options;
  options.dictionary = {"{\"a\":", "[", "]", "}", "\"", "\\u00", "1e999", "{\"id\":1,"};
  testutil::fuzz::Run({R"({"id":1,"result":{"result":{"objectId":"x"}}})",
                       R"({"method":"Runtime.bindingCalled","params":{"name":"n","payload":"{}"}})"},
                      [](std::string_view in) {
                        Result<nlohmann::json> m = ParseMessage(in);
                        if (m.ok() && m->contains("params")) (void)ParseBindingCalled((*m)["params"]);
                      },
                      options);
}

}  // namespace
}  // namespace hov::devtools
