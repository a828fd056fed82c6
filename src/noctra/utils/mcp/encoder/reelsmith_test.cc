// The reelsmith program as a whole, run as a child process against Debian's chromium. Chromium
// runs as root only without its sandbox, so the tests hand the program a wrapper script as the
// browser.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/exec/exec.h"
#include "base/strings/strings.h"
#include "gtest/gtest.h"
#include "media/ebml/webm.h"
#include "media/image/image.h"
#include "noctra/utils/mcp/encoder/browser.h"
#include "noctra/utils/mcp/encoder/frames.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::encoder {
namespace {

class ReelsmithTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::string> chromium = exec::LookPath("chromium");
    if (!chromium.ok()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
    wrapper_ = dir_.Write("brisel.sh", "#!/bin/sh\nexec " + *chromium + " --no-sandbox \"$@\"\n");
    ::chmod(wrapper_.c_str(), 0755);
    // Short, so that the browser's sockets fit inside the profile folder (see browser.cc).
    tmp_ = short_tmp_.path();
  }

  struct Outcome {
    int status = -1;
    std::string out;
    absl::Duration took;
  };

  // Runs reelsmith on `input` with the given environment on top of a clean one.
  Outcome Run(std::string input, std::vector<std::string> env, int stdout_fd = -1) {
    std::vector<std::string> full = {"PATH=/usr/bin:/bin", "TMPDIR=" + tmp_, "HOME=" + dir_.path()};
    full.insert(full.end(), env.begin(), env.end());
    exec::Cmd cmd = exec::Command(REELSMITH_BINARY);
    cmd.Env = full;
    cmd.Stdin = std::shared_ptr<io::Reader>(std::make_shared<io::StringReader>(std::move(input)));
    Outcome outcome;
    absl::Time start = absl::Now();
    Error err;
    if (stdout_fd >= 0) {
      cmd.Stdout = exec::Sink::Fd(stdout_fd);
      err = cmd.Run();
    } else {
      Result<std::string> out = cmd.Output();
      if (out.ok()) outcome.out = *out;
      err = out.ok() ? Error() : out.error();
    }
    outcome.took = absl::Now() - start;
    outcome.status = cmd.State() ? cmd.State()->ExitCode() : -1;
    if (err && !cmd.State()) ADD_FAILURE() << "reelsmith did not run: " << err.Message();
    return outcome;
  }

  std::string Ffprobe(const std::string& webm, std::vector<std::string> args) {
    std::string path = dir_.Write("out.webm", webm);
    args.push_back(path);
    Result<std::string> out = exec::Command("ffprobe", args).Output();
    return out.ok() ? *out : "ffprobe failed: " + out.error().Message();
  }

  testutil::TempDir dir_{"reelsmith"};
  testutil::TempDir short_tmp_{"rs"};
  std::string wrapper_;
  std::string tmp_;
};

// A PNG of w x h whose colours depend on `seed`, so that every frame differs.
std::string Frame(int w, int h, int seed) {
  image::Image img(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.row(y);
    for (int x = 0; x < w; ++x) {
      row[4 * x] = static_cast<uint8_t>(x * 7 + seed * 13);
      row[4 * x + 1] = static_cast<uint8_t>(y * 5 + seed * 29);
      row[4 * x + 2] = static_cast<uint8_t>((x + y + seed * 3) & 0xff);
      row[4 * x + 3] = 255;
    }
  }
  Result<std::string> png = image::EncodePNG(img);
  EXPECT_TRUE(png.ok());
  return png.value_or("");
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(ReelsmithTest, ThirtyFramesOfTwoSizesAmidJunkBecomeAVp9WebM) {
  const std::string sig(kPngSignature);
  std::string input = "leading garbage without a signature";
  for (int i = 0; i < 30; ++i) {
    input += i < 20 ? Frame(320, 240, i) : Frame(160, 120, i);
    if (i == 3) input += "garbage between images";
    if (i == 7) input += sig + "fifteen bytes..";              // a 23-byte frame
    if (i == 11) input += sig + std::string(16, 'x') + "tail";  // first chunk not IHDR
  }
  std::string truncated = Frame(320, 240, 99);
  input += truncated.substr(0, 40);  // the last image ends early

  Outcome run = Run(input, {"BRISEL_PATH=" + wrapper_});
  ASSERT_EQ(run.status, 0);
  ASSERT_FALSE(run.out.empty());

  EXPECT_EQ(Ffprobe(run.out, {"-v", "error", "-select_streams", "v:0", "-count_frames",
                              "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                              "-of", "default=noprint_wrappers=1"}),
            "codec_name=vp9\nwidth=320\nheight=240\nnb_read_frames=30\n");

  Result<ebml::WebMFile> webm = ebml::ParseWebM(run.out);
  ASSERT_TRUE(webm.ok()) << webm.error().Message();
  EXPECT_EQ(webm->doc_type, "webm");
  size_t blocks = 0;
  for (const ebml::Cluster& c : webm->clusters) blocks += c.simple_blocks + c.block_groups;
  EXPECT_EQ(blocks, 30u);
  // The private profile went with the browser.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

TEST_F(ReelsmithTest, EmptyInputWritesNothing) {
  Outcome run = Run("", {"BRISEL_PATH=" + wrapper_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

TEST_F(ReelsmithTest, GivenBrowserIsUsedAndNoProfileIsTouched) {
  // A browser of the test's own, with its profile outside the program's TMPDIR.
  ::setenv("BRISEL_PATH", wrapper_.c_str(), 1);
  ::setenv("TMPDIR", dir_.Mkdir("browser-tmp").c_str(), 1);
  Result<std::unique_ptr<PrivateBrowser>> browser = LaunchPrivateHeadlessBrisel(Context::Background());
  ASSERT_TRUE(browser.ok()) << browser.error().Message();

  std::string input;
  for (int i = 0; i < 6; ++i) input += Frame(64, 48, i);
  Outcome run = Run(input, {"HOV_BROWSER_WS_URL=" + (*browser)->ws_url(),
                            "BRISEL_PATH=" + dir_.Join("no-such-browser")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Ffprobe(run.out, {"-v", "error", "-show_entries", "stream=codec_name,width,height",
                              "-of", "default=noprint_wrappers=1"}),
            "codec_name=vp9\nwidth=64\nheight=48\n");
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
  // The program did not kill a browser it did not start.
  Outcome again = Run(Frame(64, 48, 1), {"HOV_BROWSER_WS_URL=" + (*browser)->ws_url()});
  EXPECT_EQ(again.status, 0);
  EXPECT_FALSE(again.out.empty());
}

TEST_F(ReelsmithTest, UnreachableBrowserExitsOneWithoutOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"missing executable", {"BRISEL_PATH=" + dir_.Join("no-such-browser")}},
      {"no executable on the path", {}},
      {"nothing listening at the address", {"HOV_BROWSER_WS_URL=ws://127.0.0.1:1/devtools/browser/x"}},
  };
  for (const Case& c : cases) {
    Outcome run = Run(Frame(8, 8, 0), c.env);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(tmp_)) << c.name;
  }
}

TEST_F(ReelsmithTest, BrowserThatNeverWritesItsPortIsKilledAfterFourSeconds) {
  std::string pid_file = dir_.Join("pid");
  std::string fake = dir_.Write("slow-browser.sh", "#!/bin/sh\necho $$ > " + pid_file +
                                                       "\nexec sleep 60\n");
  ::chmod(fake.c_str(), 0755);
  Outcome run = Run(Frame(8, 8, 0), {"BRISEL_PATH=" + fake});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_GE(run.took, absl::Seconds(4));
  EXPECT_LT(run.took, absl::Seconds(15));
  pid_t pid = std::stoi(ReadText(pid_file));
  EXPECT_NE(::kill(pid, 0), 0) << "the browser is still running";
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

TEST_F(ReelsmithTest, FailedWriteOfTheVideoExitsOne) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nothing will read the video
  std::string input;
  for (int i = 0; i < 5; ++i) input += Frame(64, 48, i);
  Outcome run = Run(input, {"BRISEL_PATH=" + wrapper_}, fds[1]);
  ::close(fds[1]);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

}  // namespace
}  // namespace hov::encoder
