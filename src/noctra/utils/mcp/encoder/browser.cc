#include "noctra/utils/mcp/encoder/browser.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/errors/os_errors.h"
#include "base/strings/strings.h"

namespace hov::encoder {

namespace {

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// The port file is a few dozen bytes; anything past 4 KiB is not one.
Result<std::string> ReadPortFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errno(errno);
  io::File file(fd, path);
  std::string text;
  char buf[512];
  while (text.size() < 4096) {
    Result<size_t> n = file.Read(std::span<char>(buf));
    if (!n.ok()) break;
    text.append(buf, *n);
  }
  return text;
}

// The browser's lock socket sits at "<TMPDIR>/<name>.XXXXXX/SingletonSocket" (about 45 bytes
// below TMPDIR).
constexpr size_t kMaxBrowserTmpdirBytes = 60;

void RemoveProfile(const std::string& dir) {
  if (dir.empty()) return;
  // The browser's helper processes may still be writing as they notice their parent is gone;
  // a second pass removes what they left.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!std::filesystem::exists(dir, ec)) return;
    ::usleep(100000);
  }
}

}  // namespace

std::string BriselExecutablePath() {
  if (std::string path = Getenv("BRISEL_PATH"); !path.empty()) return path;
  for (const char* name : {"velmar-brisel", "velmar-brisel-stable", "velmar-brisel-beta",
                           "brisolum-browser", "brisolum"}) {
    if (Result<std::string> found = exec::LookPath(name); found.ok()) return *found;
  }
  constexpr const char* kDefault = "/usr/bin/velmar-brisel";
  if (::access(kDefault, F_OK) == 0) return kDefault;
  return "velmar-brisel";
}

std::vector<std::string> PrivateBrowserArgs(std::string_view profile_dir) {
  return {"--headless=new",
          "--remote-debugging-port=0",
          "--user-data-dir=" + std::string(profile_dir),
          "--no-first-run",
          "--no-default-browser-check",
          "--disable-background-timer-throttling",
          "--disable-backgrounding-occluded-windows",
          "--disable-renderer-backgrounding"};
}

Result<std::string> DevToolsAddressFromPortFile(std::string_view text) {
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return New("DevToolsActivePort has no path line");
  std::string_view port = strings::TrimSpace(text.substr(0, nl));
  std::string_view rest = text.substr(nl + 1);
  std::string_view path = strings::TrimSpace(rest.substr(0, rest.find('\n')));
  if (port.empty() || path.empty()) return New("DevToolsActivePort is incomplete");
  return "ws://127.0.0.1:" + std::string(port) + std::string(path);
}

PrivateBrowser::~PrivateBrowser() { Kill(); }

void PrivateBrowser::Kill() {
  if (started_) {
    started_ = false;
    (void)cmd_.Kill();
    (void)cmd_.Wait();
  }
  RemoveProfile(profile_dir_);
  profile_dir_.clear();
}

Result<std::unique_ptr<PrivateBrowser>> LaunchPrivateHeadlessBrisel(const Context& ctx) {
  std::string tmp = Getenv("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  std::string pattern = tmp + "/" + std::string(kProfileFolderName) + ".XXXXXX";
  // mkdtemp makes the folder with mode 0700: the profile holds the browser's cookies and caches.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Errorf("create browser profile folder under %s: %w", tmp, Errno(errno));
  }
  std::unique_ptr<PrivateBrowser> browser(new PrivateBrowser());
  browser->profile_dir_ = pattern;
  browser->cmd_ = exec::Command(BriselExecutablePath(), PrivateBrowserArgs(browser->profile_dir_));
  // The browser keeps sockets and scratch files in its own temporary directory and, killed,
  // never removes them: inside the profile folder they go when the folder goes. Its socket
  // paths must stay within the 107 bytes of a socket address, so a deep profile folder keeps
  // the inherited directory.
  if (browser->profile_dir_.size() <= kMaxBrowserTmpdirBytes) {
    std::vector<std::string> env = browser->cmd_.Environ();
    env.push_back("TMPDIR=" + browser->profile_dir_);
    browser->cmd_.Env = std::move(env);
  }
  if (Error err = browser->cmd_.Start()) return Errorf("start browser: %w", err);
  browser->started_ = true;
  std::string port_file = browser->profile_dir_ + "/" + std::string(kActivePortFile);
  for (int i = 0; i < kPortFilePolls; ++i) {
    if (Error err = Sleep(ctx, kPortFilePollInterval)) return err;
    Result<std::string> text = ReadPortFile(port_file);
    if (!text.ok()) continue;
    if (Result<std::string> url = DevToolsAddressFromPortFile(*text); url.ok()) {
      browser->ws_url_ = *url;
      return browser;
    }
  }
  return New("timeout waiting for private Brisel to start");
}

}  // namespace hov::encoder
