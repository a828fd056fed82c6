// The recorder's DevTools conversation, against a scripted browser on loopback.
#include "noctra/utils/mcp/encoder/recorder.h"

#include <atomic>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/synchronization/mutex.h"
#include "gtest/gtest.h"
#include "noctra/utils/mcp/encoder/frames.h"
#include "testing/devtools/fake_peer.h"
#include "testing/fixtures/log_capture.h"

namespace hov::encoder {
namespace {

using testutil::FakeDevToolsPeer;

struct Behaviour {
  bool activate_fails = false;
  bool add_binding_fails = false;
  std::string script_exception;  // non-empty: the recorder script throws this
  bool send_done = true;         // the page sends its last chunk after stop()
};

// A browser with one page "T1" that answers the recorder's calls as a real one would.
class ScriptedBrowser {
 public:
  explicit ScriptedBrowser(Behaviour b)
      : behaviour_(std::move(b)), peer_([this](FakeDevToolsPeer::Conn& c) { Serve(c); }) {}

  std::string url() const { return peer_.Url(); }
  std::vector<std::string> Calls() {
    absl::MutexLock lock(&mu_);
    return calls_;
  }

 private:
  void Serve(FakeDevToolsPeer::Conn& conn) {
    for (;;) {
      nlohmann::json call = conn.Read();
      std::string method = call["method"];
      std::string first_arg;
      if (call["params"].contains("arguments")) first_arg = call["params"]["arguments"][0]["value"];
      {
        absl::MutexLock lock(&mu_);
        calls_.push_back(conn.path() + " " + method +
                         (first_arg.empty() ? "" : " " + first_arg.substr(0, 22)));
      }
      auto fail = [&](const char* message) {
        conn.WriteJson({{"id", call["id"]}, {"error", {{"code", -32000}, {"message", message}}}});
      };
      if (method == "Target.createTarget") {
        EXPECT_EQ(call["params"], nlohmann::json({{"url", "about:blank"}, {"background", true}, {"hidden", true}}));
        conn.Reply(call, {{"targetId", "T1"}});
      } else if (method == "Target.activateTarget" && behaviour_.activate_fails) {
        fail("activation refused");
      } else if (method == "Runtime.addBinding" && behaviour_.add_binding_fails) {
        fail("binding refused");
      } else if (method == "Runtime.evaluate") {
        if (!behaviour_.script_exception.empty()) {
          conn.Reply(call, {{"result", {{"type", "object"}}},
                            {"exceptionDetails", {{"text", "Uncaught"},
                                                  {"exception", {{"description", behaviour_.script_exception}}}}}});
        } else {
          conn.Reply(call, {{"result", {{"type", "object"}, {"objectId", "controller-1"}}}});
        }
      } else if (method == "Runtime.callFunctionOn") {
        EXPECT_EQ(call["params"]["objectId"], "controller-1");
        conn.Reply(call, {{"result", {{"type", "undefined"}}}});
        if (first_arg.empty()) Chunks(conn);  // stop()
      } else {
        conn.Reply(call, nlohmann::json::object());
      }
    }
  }

  // What the page sends after stop(): a binding of another name, the chunk recorded so far and,
  // when the page behaves, the last one.
  void Chunks(FakeDevToolsPeer::Conn& conn) {
    auto binding = [&](const std::string& name, const std::string& data, bool done) {
      nlohmann::json payload = {{"data", absl::Base64Escape(data)}, {"done", done}};
      conn.WriteJson({{"method", "Runtime.bindingCalled"},
                      {"params", {{"name", name}, {"payload", payload.dump()}, {"executionContextId", 1}}}});
    };
    binding("someoneElse", "not ours", true);
    binding("sendWebMChunk", "first chunk", false);
    if (behaviour_.send_done) binding("sendWebMChunk", "last chunk", true);
  }

  Behaviour behaviour_;
  absl::Mutex mu_;
  std::vector<std::string> calls_ ABSL_GUARDED_BY(mu_);
  FakeDevToolsPeer peer_;
};

struct Recording {
  Error setup;
  std::vector<std::string> chunks;
};

Recording Record(ScriptedBrowser& browser, int frames) {
  Recording out;
  Result<std::unique_ptr<devtoolsholder::Holder>> holder =
      devtoolsholder::NewHolder(Context::Background(), browser.url());
  EXPECT_TRUE(holder.ok());
  std::shared_ptr<devtoolsholder::Holder> shared = std::move(*holder);
  auto queue = Channel<Frame>::Make(10);
  Result<Encoding> encoding = EncodeWebM(Context::Background(), shared, browser.url(), queue);
  if (!encoding.ok()) {
    out.setup = encoding.error();
    return out;
  }
  for (int i = 0; i < frames; ++i) {
    queue.Send(Frame{std::string(kPngSignature) + "frame" + std::to_string(i), 4, 4});
  }
  queue.Close();
  while (auto chunk = encoding->chunks.Recv()) out.chunks.push_back(*chunk);
  EXPECT_TRUE(encoding->finished->WaitFor(absl::Seconds(20)));
  shared->Close();
  return out;
}

TEST(RecorderTest, RecordsFramesStopsAndCleansUpInOrder) {
  testutil::LogCapture logs;
  ScriptedBrowser browser({.activate_fails = true});
  Recording rec = Record(browser, 2);
  ASSERT_FALSE(rec.setup);
  EXPECT_EQ(rec.chunks, (std::vector<std::string>{"first chunk", "last chunk"}));
  EXPECT_TRUE(logs.Contains("webm encoder: failed to activate target: devtools Target.activateTarget: activation refused (-32000)"));
  EXPECT_EQ(browser.Calls(), (std::vector<std::string>{
                                 "/devtools/browser/fake Target.createTarget",
                                 "/devtools/browser/fake Target.activateTarget",
                                 "/devtools/page/T1 Runtime.enable",
                                 "/devtools/page/T1 Runtime.addBinding",
                                 "/devtools/page/T1 Runtime.evaluate",
                                 "/devtools/page/T1 Runtime.callFunctionOn data:image/png;base64,",
                                 "/devtools/page/T1 Runtime.callFunctionOn data:image/png;base64,",
                                 "/devtools/page/T1 Runtime.callFunctionOn",
                                 "/devtools/page/T1 Runtime.releaseObject",
                                 "/devtools/browser/fake Target.closeTarget",
                             }));
}

TEST(RecorderTest, PageThatNeverFinishesIsGivenFiveSeconds) {
  testutil::LogCapture logs;
  ScriptedBrowser browser({.send_done = false});
  absl::Time start = absl::Now();
  Recording rec = Record(browser, 1);
  EXPECT_GE(absl::Now() - start, kFinalChunksTimeout);
  EXPECT_EQ(rec.chunks, (std::vector<std::string>{"first chunk"}));
  EXPECT_TRUE(logs.Contains("webm recorder: timeout waiting for final chunks"));
  EXPECT_EQ(browser.Calls().back(), "/devtools/browser/fake Target.closeTarget");
}

TEST(RecorderTest, FailuresBeforeAndAfterTheFirstFrame) {
  {
    ScriptedBrowser browser({.add_binding_fails = true});
    Recording rec = Record(browser, 1);
    ASSERT_TRUE(rec.setup);
    EXPECT_EQ(rec.setup.Message(), "devtools Runtime.addBinding: binding refused (-32000)");
    EXPECT_EQ(browser.Calls().back(), "/devtools/browser/fake Target.closeTarget");
  }
  {
    testutil::LogCapture logs;
    ScriptedBrowser browser({.script_exception = "ReferenceError: MediaRecorder is not defined"});
    Recording rec = Record(browser, 3);
    ASSERT_FALSE(rec.setup);
    EXPECT_TRUE(rec.chunks.empty());
    EXPECT_TRUE(logs.Contains("webm recorder: failed to init JS recorder: recorder script exception: "
                              "ReferenceError: MediaRecorder is not defined"));
    EXPECT_EQ(browser.Calls().back(), "/devtools/browser/fake Target.closeTarget");
  }
}

}  // namespace
}  // namespace hov::encoder
