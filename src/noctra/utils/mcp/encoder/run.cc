#include "noctra/utils/mcp/encoder/run.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "base/context/context.h"
#include "base/sync/select.h"
#include "base/task/task.h"
#include "noctra/utils/mcp/devtoolsholder/holder.h"
#include "noctra/utils/mcp/encoder/browser.h"
#include "noctra/utils/mcp/encoder/frames.h"
#include "noctra/utils/mcp/encoder/recorder.h"

namespace hov::encoder {

int Run(io::Reader& input, io::Writer& output) {
  std::unique_ptr<PrivateBrowser> browser;  // killed (and its profile removed) on every return
  const char* env_url = std::getenv("HOV_BROWSER_WS_URL");
  std::string browser_url = env_url != nullptr ? env_url : "";
  if (browser_url.empty()) {
    Result<std::unique_ptr<PrivateBrowser>> launched = LaunchPrivateHeadlessBrisel(Context::Background());
    if (!launched.ok()) return 1;
    browser = std::move(*launched);
    browser_url = browser->ws_url();
  }
  auto [ctx, cancel] = WithCancel(Context::Background());

  Result<std::unique_ptr<devtoolsholder::Holder>> opened = devtoolsholder::NewHolder(ctx, browser_url);
  if (!opened.ok()) {
    cancel();
    return 1;
  }
  std::shared_ptr<devtoolsholder::Holder> holder = std::move(*opened);

  auto split = Channel<std::string>::Make(kSplitFramesCapacity);
  task::Go("frame-splitter", [&input, split] { (void)SplitFrames(input, split); });

  auto frames = Channel<Frame>::Make(kRecorderFramesCapacity);
  Result<Encoding> encoding = EncodeWebM(ctx, holder, browser_url, frames);
  if (!encoding.ok()) {
    holder->Close();
    cancel();
    return 1;
  }

  // The writer stops writing at the first failure, ends the run (nothing would read the rest)
  // and keeps draining the chunks so that the recorder can finish.
  auto write_failed = std::make_shared<std::atomic<bool>>(false);
  auto writer_done = std::make_shared<Event>();
  task::Go("webm-writer", [&output, chunks = encoding->chunks, write_failed, writer_done,
                           cancel = cancel] {
    while (std::optional<std::string> chunk = chunks.Recv()) {
      if (write_failed->load()) continue;
      Result<size_t> n = io::WriteString(output, *chunk);
      if (!n.ok()) {
        write_failed->store(true);
        cancel();
      }
    }
    writer_done->Fire();
  });

  for (;;) {
    std::optional<std::string> data;
    bool cancelled = false;
    Select({OnRecv(split, [&](std::optional<std::string> d) { data = std::move(d); }),
            OnRecv(ctx.Done(), [&] { cancelled = true; })});
    if (cancelled || !data) break;
    Result<PngDimensions> dims = GetPngDimensions(*data);
    if (!dims.ok()) continue;
    Frame frame{std::move(*data), dims->width, dims->height};
    Select({OnSend(frames, std::move(frame)), OnRecv(ctx.Done(), [&] { cancelled = true; })});
    if (cancelled) break;
  }
  frames.Close();
  writer_done->Wait();
  encoding->finished->Wait();
  holder->Close();
  cancel();
  if (browser) browser->Kill();
  return write_failed->load() ? 1 : 0;
}

}  // namespace hov::encoder
