#include "noctra/utils/mcp/encoder/recorder.h"

#include <utility>

#include "absl/cleanup/cleanup.h"
#include "absl/strings/escaping.h"
#include "base/log/log.h"
#include "base/sync/select.h"
#include "base/sync/waitgroup.h"
#include "base/task/task.h"
#include "noctra/utils/mcp/devtools/protocol.h"
#include "noctra/utils/mcp/encoder/frames.h"
#include "noctra/utils/mcp/encoder/recorder_script.h"

namespace hov::encoder {

namespace {

using devtoolsholder::Holder;

// addFrame's promise resolves when the page has room for more frames; awaiting it keeps the
// frames from piling up in the page (and the stop call from waiting behind all of them).
constexpr std::string_view kAddFrameFunction = "function(dataURL) { return this.addFrame(dataURL); }";
constexpr std::string_view kStopFunction = "function() { this.stop(); }";

// What the page sends through the binding.
struct WebmMessage {
  std::string data;  // base64
  bool done = false;
};

Result<WebmMessage> ParseWebmMessage(std::string_view payload) {
  HOV_ASSIGN_OR_RETURN(nlohmann::json value, devtools::ParseMessage(payload));
  WebmMessage msg;
  auto data = value.find("data");
  if (data != value.end()) {
    if (!data->is_string()) return New("webm message: data is not a string");
    msg.data = data->get<std::string>();
  }
  auto done = value.find("done");
  if (done != value.end()) {
    if (!done->is_boolean()) return New("webm message: done is not a boolean");
    msg.done = done->get<bool>();
  }
  return msg;
}

Result<std::string> InitRecorderJs(const Context& ctx, Holder& page, uint32_t width,
                                   uint32_t height) {
  HOV_ASSIGN_OR_RETURN(std::string script,
                       RecorderScript({std::string(kBindingName), kChunkIntervalMs, width, height}));
  devtools::EvaluateArgs args;
  args.expression = std::move(script);
  args.return_by_value = false;
  HOV_ASSIGN_OR_RETURN(devtools::EvaluateReply reply, devtools::Evaluate(ctx, page.client(), args));
  if (reply.exception_details) {
    std::string description = reply.exception_details->Description();
    return Errorf("recorder script exception: %s", description.empty() ? "unknown" : description);
  }
  if (reply.result.object_id.empty()) return New("recorder script did not return controller object");
  return reply.result.object_id;
}

// Runs one recording from the first frame to the clean-up.
class Recorder {
 public:
  Recorder(Context ctx, std::shared_ptr<Holder> browser, std::unique_ptr<Holder> page,
           std::string target_id, Channel<Frame> frames, devtools::Subscription events,
           Channel<std::string> output, std::shared_ptr<Event> finished)
      : ctx_(std::move(ctx)),
        browser_(std::move(browser)),
        page_(std::move(page)),
        target_id_(std::move(target_id)),
        frames_(std::move(frames)),
        events_(std::move(events)),
        output_(std::move(output)),
        finished_(std::move(finished)) {
    std::tie(stop_ctx_, stop_) = WithCancel(Context::Background());
  }

  void Run() {
    group_.Add(2);
    task::Go("webm-bindings", [this] { ReadBindings(); });
    task::Go("webm-chunks", [this] { ForwardChunks(); });
    FrameLoop();
    if (!controller_.empty()) Stop();
    CleanUp();
  }

 private:
  void FrameLoop() {
    for (;;) {
      std::optional<Frame> frame;
      bool cancelled = false;
      Select({OnRecv(frames_, [&](std::optional<Frame> f) { frame = std::move(f); }),
              OnRecv(ctx_.Done(), [&] { cancelled = true; })});
      if (cancelled || !frame) return;
      auto [call_ctx, cancel_call] = WithTimeout(ctx_, kPageCallTimeout);
      absl::Cleanup end_call = [&cancel_call] { cancel_call(); };
      if (controller_.empty()) {
        Result<std::string> controller = InitRecorderJs(call_ctx, *page_, frame->width, frame->height);
        if (!controller.ok()) {
          log::Errorf("webm recorder: failed to init JS recorder: %v", controller.error());
          return;
        }
        controller_ = *controller;
      }
      devtools::CallFunctionOnArgs call;
      call.function_declaration = std::string(kAddFrameFunction);
      call.object_id = controller_;
      call.arguments.push_back({FrameDataUrlJson(frame->data), ""});
      call.await_promise = true;
      frame.reset();
      Result<devtools::EvaluateReply> reply = devtools::CallFunctionOn(call_ctx, page_->client(), call);
      Error err = reply.ok() ? Error() : reply.error();
      if (!err && reply->exception_details) {
        err = Errorf("exception: %s", reply->exception_details->Description());
      }
      if (err) {
        log::Warningf("webm recorder: failed to send frame: %v", err);
        return;
      }
    }
  }

  void Stop() {
    {
      auto [stop_ctx, cancel] = WithTimeout(Context::Background(), kStopTimeout);
      devtools::CallFunctionOnArgs call;
      call.function_declaration = std::string(kStopFunction);
      call.object_id = controller_;
      Result<devtools::EvaluateReply> reply = devtools::CallFunctionOn(stop_ctx, page_->client(), call);
      cancel();
      if (!reply.ok()) log::Warningf("webm recorder: failed to call stop(): %v", reply.error());
    }
    if (!forwarded_.WaitFor(kFinalChunksTimeout)) {
      log::Warningf("webm recorder: timeout waiting for final chunks");
    }
    auto [release_ctx, cancel] = WithTimeout(Context::Background(), kStopTimeout);
    (void)devtools::ReleaseObject(release_ctx, page_->client(), controller_);
    cancel();
  }

  void CleanUp() {
    stop_();
    group_.Wait();
    auto [close_ctx, cancel] = WithTimeout(Context::Background(), kCloseTargetTimeout);
    (void)devtools::CloseTarget(close_ctx, browser_->client(), target_id_);
    cancel();
    page_->Close();
    finished_->Fire();
  }

  void ReadBindings() {
    Channel<std::string> messages = messages_;
    for (;;) {
      Result<nlohmann::json> params = events_.Next(stop_ctx_);
      if (!params.ok()) break;
      Result<devtools::BindingCalled> event = devtools::ParseBindingCalled(*params);
      if (!event.ok() || event->name != kBindingName) continue;
      bool stopped = false;
      Select({OnSend(messages, std::move(event->payload)),
              OnRecv(stop_ctx_.Done(), [&] { stopped = true; })});
      if (stopped) break;
    }
    messages.Close();
    group_.Done();
  }

  void ForwardChunks() {
    for (;;) {
      std::optional<std::string> payload;
      bool stopped = false;
      Select({OnRecv(messages_, [&](std::optional<std::string> p) { payload = std::move(p); }),
              OnRecv(stop_ctx_.Done(), [&] { stopped = true; })});
      if (stopped || !payload) break;
      Result<WebmMessage> msg = ParseWebmMessage(*payload);
      if (!msg.ok()) break;
      if (!msg->data.empty()) {
        std::string bytes;
        if (!absl::Base64Unescape(msg->data, &bytes)) break;
        msg->data = std::string();
        Select({OnSend(output_, std::move(bytes)),
                OnRecv(stop_ctx_.Done(), [&] { stopped = true; })});
        if (stopped) break;
      }
      if (msg->done) break;
    }
    forwarded_.Fire();
    output_.Close();
    group_.Done();
  }

  Context ctx_;
  std::shared_ptr<Holder> browser_;
  std::unique_ptr<Holder> page_;
  std::string target_id_;
  Channel<Frame> frames_;
  devtools::Subscription events_;
  Channel<std::string> output_;
  std::shared_ptr<Event> finished_;

  Context stop_ctx_;
  CancelFunc stop_;
  Channel<std::string> messages_ = Channel<std::string>::Make(1);
  Event forwarded_;
  WaitGroup group_;
  std::string controller_;
};

}  // namespace

std::string FrameDataUrlJson(std::string_view frame) {
  bool png = frame.size() > kPngSignature.size() && frame.substr(0, kPngSignature.size()) == kPngSignature;
  std::string b64;
  absl::Base64Escape(absl::string_view(frame.data(), frame.size()), &b64);
  std::string out;
  out.reserve(b64.size() + 32);
  out += png ? "\"data:image/png;base64," : "\"data:image/jpeg;base64,";
  out += b64;
  out += '"';
  return out;
}

Result<Encoding> EncodeWebM(const Context& ctx, std::shared_ptr<Holder> browser,
                            std::string_view browser_ws_url, Channel<Frame> frames) {
  HOV_ASSIGN_OR_RETURN(devtools::CreateTargetReply target,
                       browser->CreateHiddenTarget(ctx, "about:blank"));
  if (Error err = devtools::ActivateTarget(ctx, browser->client(), target.target_id)) {
    log::Warningf("webm encoder: failed to activate target: %v", err);
  }
  auto close_target = [&] {
    auto [close_ctx, cancel] = WithTimeout(Context::Background(), kCloseTargetTimeout);
    (void)devtools::CloseTarget(close_ctx, browser->client(), target.target_id);
    cancel();
  };
  Result<std::unique_ptr<Holder>> page =
      devtoolsholder::NewHolderForPage(ctx, browser_ws_url, target.target_id);
  if (!page.ok()) {
    close_target();
    return page.error();
  }
  devtools::Client& client = (*page)->client();
  Error err = devtools::RuntimeEnable(ctx, client);
  if (!err) err = devtools::AddBinding(ctx, client, kBindingName);
  devtools::Subscription events = client.Subscribe(std::string(devtools::kBindingCalledEvent));
  if (err) {
    (*page)->Close();
    close_target();
    return err;
  }
  Encoding encoding{Channel<std::string>::Make(1), std::make_shared<Event>()};
  auto recorder = std::make_shared<Recorder>(ctx, std::move(browser), std::move(*page),
                                             target.target_id, std::move(frames), std::move(events),
                                             encoding.chunks, encoding.finished);
  task::Go("webm-recorder", [recorder] { recorder->Run(); });
  return encoding;
}

}  // namespace hov::encoder
