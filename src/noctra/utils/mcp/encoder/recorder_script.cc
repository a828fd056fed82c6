#include "noctra/utils/mcp/encoder/recorder_script.h"

#include <string_view>

#include "noctra/utils/mcp/encoder/frames.h"

namespace hov::encoder {

namespace {

// Placeholders are "{{Name}}"; each must have a value.
constexpr std::string_view kRecorderScript = R"JS((() => {
  const canvas = document.createElement('canvas');
  canvas.width = {{Width}};
  canvas.height = {{Height}};
  const context2d = canvas.getContext('2d');
  // Frame rate 0: a frame enters the stream only when one is requested.
  const stream = canvas.captureStream(0);
  const track = stream.getVideoTracks()[0];
  const recorder = new MediaRecorder(stream, {mimeType: 'video/webm;codecs=vp9', videoBitsPerSecond: 25000000});
  const send = globalThis['{{BindingName}}'];
  const asDataURL = (blob) => new Promise((resolve) => {
    const reader = new FileReader();
    reader.onloadend = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.readAsDataURL(blob);
  });
  // Chunks are read one after another so that they reach the binding in recording order.
  let sending = Promise.resolve();
  recorder.ondataavailable = (event) => {
    const done = recorder.state === 'inactive';
    sending = sending.then(() => asDataURL(event.data)).then((url) => {
      const comma = url.indexOf(',');
      send(JSON.stringify({data: comma >= 0 ? url.slice(comma + 1) : '', done: done}));
    });
  };
  recorder.onstop = () => stream.getTracks().forEach((t) => t.stop());
  // Frames drawn before the recorder has started would be lost: the first waits for it.
  const started = new Promise((resolve) => { recorder.onstart = () => resolve(); });
  let frames = Promise.resolve();
  let first = true;
  const waiting = [];
  recorder.start({{ChunkInterval}});
  // Frames are drawn one at a time, in order, each requested from the stream as it is drawn.
  // The stream takes a requested frame when the canvas is next presented, so the next image
  // is drawn only after that, in a later task; two draws in one task would make one frame.
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // The browser's encoder drops a frame that arrives while it is still busy with earlier ones,
  // so frames are spaced by the time a frame of this size takes it.
  const frameSpacing = 5 + Math.ceil(canvas.width * canvas.height / 40000);
  const presented = () => sleep(frameSpacing);
  return {
    // Resolves once at most {{FramesAhead}} frames wait to be drawn, so the caller (who awaits
    // it) never piles frames up in the page faster than they are drawn.
    addFrame(dataURL) {
      frames = frames.then(() => new Promise((resolve) => {
        const image = new Image();
        image.onload = () => {
          context2d.drawImage(image, 0, 0, canvas.width, canvas.height);
          track.requestFrame();
          if (first) {
            first = false;
            Promise.race([started, sleep(1000)]).then(() => sleep(100)).then(resolve);
          } else {
            presented().then(resolve);
          }
        };
        image.onerror = () => resolve();
        image.src = dataURL;
      }));
      waiting.push(frames);
      return waiting.length > {{FramesAhead}} ? waiting.shift() : undefined;
    },
    stop() {
      if (recorder.state === 'inactive') return;
      frames = frames.then(() => sleep(250)).then(() => recorder.stop());
    },
  };
})())JS";

// Frames queued in the page beyond the one being drawn: enough to overlap sending the next frame
// with drawing this one.
constexpr int kFramesAhead = 2;

bool IsIdentifier(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
              (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::string> RecorderScript(const RecorderScriptParams& params) {
  if (!IsIdentifier(params.binding_name)) {
    return Errorf("recorderScript: binding name %q is not an identifier", params.binding_name);
  }
  if (params.chunk_interval_ms <= 0 || params.width <= 0 || params.height <= 0 ||
      params.width > kMaxFrameSide || params.height > kMaxFrameSide) {
    return Errorf("recorderScript: parameters out of range (interval %d, size %dx%d)",
                  params.chunk_interval_ms, params.width, params.height);
  }
  std::string out;
  out.reserve(kRecorderScript.size() + 64);
  std::string_view rest = kRecorderScript;
  for (;;) {
    size_t open = rest.find("{{");
    if (open == std::string_view::npos) break;
    size_t close = rest.find("}}", open);
    if (close == std::string_view::npos) return New("recorderScript: unterminated placeholder");
    out.append(rest.substr(0, open));
    std::string_view name = rest.substr(open + 2, close - open - 2);
    if (name == "BindingName") {
      out += params.binding_name;
    } else if (name == "ChunkInterval") {
      out += std::to_string(params.chunk_interval_ms);
    } else if (name == "Width") {
      out += std::to_string(params.width);
    } else if (name == "FramesAhead") {
      out += std::to_string(kFramesAhead);
    } else if (name == "Height") {
      out += std::to_string(params.height);
    } else {
      return Errorf("recorderScript: unknown placeholder %q", name);
    }
    rest = rest.substr(close + 2);
  }
  out.append(rest);
  return out;
}

}  // namespace hov::encoder
