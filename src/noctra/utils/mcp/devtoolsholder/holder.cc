#include "noctra/utils/mcp/devtoolsholder/holder.h"

namespace hov::devtoolsholder {

Result<devtools::CreateTargetReply> Holder::CreateHiddenTarget(const Context& ctx,
                                                               std::string_view url) {
  devtools::CreateTargetArgs args;
  args.url = std::string(url);
  args.background = true;
  nlohmann::ordered_json params = args.ToJson();
  params["hidden"] = true;
  return devtools::CreateTarget(ctx, *client_, params);
}

Result<std::unique_ptr<Holder>> NewHolder(const Context& ctx, std::string_view ws_url,
                                          const devtools::DialOptions* dialer) {
  devtools::DialOptions options;
  if (dialer != nullptr) {
    options = *dialer;
  } else {
    options.write_buffer_bytes = kWriteBufferBytes;
    options.compression = true;
  }
  HOV_ASSIGN_OR_RETURN(std::unique_ptr<devtools::Client> client,
                       devtools::Client::Dial(ctx, ws_url, options));
  return std::make_unique<Holder>(std::move(client));
}

std::string BrowserWsToPageWs(std::string_view browser_ws_url, std::string_view target_id) {
  // Keep "ws://host:port", replace whatever path follows.
  size_t scheme_end = browser_ws_url.find("://");
  size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  size_t path_start = browser_ws_url.find_first_of("/?#", authority_start);
  std::string out(browser_ws_url.substr(0, path_start));
  out += "/devtools/page/";
  out += target_id;
  return out;
}

Result<std::unique_ptr<Holder>> NewHolderForPage(const Context& ctx, std::string_view browser_ws_url,
                                                 std::string_view target_id) {
  return NewHolder(ctx, BrowserWsToPageWs(browser_ws_url, target_id));
}

}  // namespace hov::devtoolsholder
