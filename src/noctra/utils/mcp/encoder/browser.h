// The private headless browser that reelsmith starts when no browser address is given: finding
// the executable, starting it on a fresh profile folder and reading its DevTools address.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/exec/exec.h"

namespace hov::encoder {

// The profile folders are made as "<TMPDIR or /tmp>/hov_encoder_brisel_profile.XXXXXX", one per
// run, so that programs running at once never share (or delete) each other's profile.
inline constexpr std::string_view kProfileFolderName = "hov_encoder_brisel_profile";
inline constexpr std::string_view kActivePortFile = "DevToolsActivePort";
inline constexpr int kPortFilePolls = 40;
inline constexpr absl::Duration kPortFilePollInterval = absl::Milliseconds(100);

// The browser executable: $BRISEL_PATH, else the first known browser name on $PATH, else
// "/usr/bin/velmar-brisel" when it exists, else the bare name "velmar-brisel".
std::string BriselExecutablePath();

// The command-line arguments (after the program name) the private browser starts with.
std::vector<std::string> PrivateBrowserArgs(std::string_view profile_dir);

// Reads a DevToolsActivePort file's text: the port on the first line, the WebSocket path on the
// second. Fails unless both are there and not blank.
Result<std::string> DevToolsAddressFromPortFile(std::string_view text);

class PrivateBrowser {
 public:
  ~PrivateBrowser();  // Kill()
  PrivateBrowser(const PrivateBrowser&) = delete;
  PrivateBrowser& operator=(const PrivateBrowser&) = delete;

  // The browser's DevTools WebSocket address ("ws://127.0.0.1:<port><path>").
  const std::string& ws_url() const { return ws_url_; }
  const std::string& profile_dir() const { return profile_dir_; }

  // Kills the browser, reaps it and removes the profile folder. Idempotent.
  void Kill();

 private:
  friend Result<std::unique_ptr<PrivateBrowser>> LaunchPrivateHeadlessBrisel(const Context& ctx);
  PrivateBrowser() = default;
  exec::Cmd cmd_;
  bool started_ = false;
  std::string profile_dir_;
  std::string ws_url_;
};

// Starts the private browser and waits up to four seconds for its DevTools address. On failure
// nothing is left behind: the browser is killed and the profile folder removed.
Result<std::unique_ptr<PrivateBrowser>> LaunchPrivateHeadlessBrisel(const Context& ctx);

}  // namespace hov::encoder
