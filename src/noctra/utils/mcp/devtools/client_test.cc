#include "noctra/utils/mcp/devtools/client.h"

#include <string>

#include "base/sync/event.h"
#include "base/task/task.h"
#include "gtest/gtest.h"
#include "noctra/utils/mcp/devtools/protocol.h"
#include "testing/devtools/fake_peer.h"
#include "testing/fuzz/fuzz.h"

namespace hov::devtools {
namespace {

using testutil::FakeDevToolsPeer;
using Conn = FakeDevToolsPeer::Conn;

TEST(ClientTest, RepliesFindTheirCallsAndEventsTheirSubscribers) {
  FakeDevToolsPeer peer([](Conn& ws) {
    nlohmann::json a = ws.Read(), b = ws.Read();
    // An event of another method, then one subscribed to, then the replies in reverse order.
    ws.Write(R"({"method":"Runtime.consoleAPICalled","params":{}})");
    ws.Write(R"({"method":"Runtime.bindingCalled","params":{"name":"n","payload":"p","executionContextId":3}})");
    for (const nlohmann::json* call : {&b, &a}) {
      if ((*call)["method"] == "Target.closeTarget") {
        ws.Write(nlohmann::json({{"id", (*call)["id"]},
                                            {"error", {{"code", -32000}, {"message", "No target with given id found"}}}})
                                .dump());
      } else {
        ws.Write(nlohmann::json({{"id", (*call)["id"]},
                                            {"result", {{"targetId", (*call)["params"]["url"]}}}})
                                .dump());
      }
    }
    ws.Read();  // until the client closes
  });
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.Url(), {});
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
  FakeDevToolsPeer peer(
      [&](Conn& ws) {
        nlohmann::json call = ws.Read();
        std::string value = call["params"]["arguments"][0]["value"];
        ws.Write(nlohmann::json({{"id", call["id"]},
                                            {"result", {{"result", {{"type", "string"}, {"value", value.size()}}},
                                                        {"echo", std::string(8 << 20, 'B')}}}})
                                .dump());
        ws.Read();
      },
      /*deflate=*/true);
  DialOptions options;
  options.write_buffer_bytes = 103809024;
  options.compression = true;
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.Url(), options);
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
  FakeDevToolsPeer peer([](Conn& ws) {
    ws.Read();
    ws.Drop();  // no reply, no closing handshake
  });
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.Url(), {});
  ASSERT_TRUE(client.ok());
  Subscription events = (*client)->Subscribe("Runtime.bindingCalled");
  EXPECT_TRUE(RuntimeEnable(Context::Background(), **client));
  EXPECT_FALSE(events.Next(Context::Background()).ok());
  // Later calls fail at once.
  EXPECT_TRUE(AddBinding(Context::Background(), **client, "x"));
}

TEST(ClientTest, CallEndsWithItsContext) {
  Event release;
  FakeDevToolsPeer peer([&](Conn& ws) {
    ws.Read();
    release.Wait();
  });
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.Url(), {});
  ASSERT_TRUE(client.ok());
  auto [ctx, cancel] = WithTimeout(Context::Background(), absl::Milliseconds(200));
  Error err = RuntimeEnable(ctx, **client);
  cancel();
  release.Fire();
  ASSERT_TRUE(err);
  EXPECT_TRUE(Is(err, ctx.Err()));
}

TEST(ClientTest, OversizedMessageEndsTheConnection) {
  FakeDevToolsPeer peer([](Conn& ws) {
    nlohmann::json call = ws.Read();
    ws.Write(R"({"id":)" + call["id"].dump() + R"(,"result":{"x":")" +
                            std::string(2 << 20, 'x') + "\"}}");
    ws.Read();
  });
  DialOptions options;
  options.max_message_bytes = 1 << 20;
  Result<std::unique_ptr<Client>> client = Client::Dial(Context::Background(), peer.Url(), options);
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

TEST(WsAddressFuzz, NoCrashAndOnlyWsAccepted) {
  testutil::fuzz::Run({"ws://127.0.0.1:9222/devtools/browser/x", "ws://[::1]:1/?q", "ws://h"},
                      [](std::string_view in) {
                        Result<WsAddress> a = ParseWsAddress(in);
                        if (a.ok()) {
                          EXPECT_EQ(in.substr(0, 5), "ws://");
                          EXPECT_FALSE(a->host.empty());
                          EXPECT_EQ(a->target[0], '/');
                        }
                      });
}

TEST(ParseMessageTest, RefusesDeepNestingAndNonObjects) {
  EXPECT_TRUE(ParseMessage(R"({"id":1,"result":{}})").ok());
  EXPECT_FALSE(ParseMessage("[1]").ok());
  EXPECT_FALSE(ParseMessage("{").ok());
  std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  Result<nlohmann::json> parsed = ParseMessage(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().Message(), "devtools message nested deeper than 64");
  EXPECT_EQ(ParseMessage(std::string("{\"id\":1}\0{\"id\":2}", 17)).error().Message(),
            "devtools message is not valid JSON");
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
