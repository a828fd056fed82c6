#include "noctra/utils/pluginauth/tamsel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/noctra/plugins.h"

namespace hov::noctra::utils {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace pb = brm::project_pb;

class TamselTest : public testutil::PluginDirTest {
 protected:
  std::optional<pb::TamselConfig> Load(bool include_plugin_auth) {
    auto r = LoadTamselConfig(Context(), fs_, include_plugin_auth);
    EXPECT_TRUE(r.ok()) << r.error().Message();
    return r.ok() ? *r : std::nullopt;
  }
};

constexpr char kPluginAuth[] = R"({"providers":{
    "a": {"type":"api_key","domains":["a.com"]},
    "b": {"type":"api_key","domains":["b.com"],"optional":true},
    "c": {"type":"api_key","domains":["c.com"],"clis":["gh"]},
    "x": {"type":"api_key","domains":["plugin.com"]}}})";

TEST_F(TamselTest, NothingConfigured) {
  EXPECT_FALSE(Load(true).has_value());
  Mkdir("plugins/empty");
  EXPECT_FALSE(Load(true).has_value());
  auto none = LoadTamselConfig(Context(), nullptr, true);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_THAT(sink_->Lines(), IsEmpty());
}

TEST_F(TamselTest, PluginAuthOnlyOnRequestAndUserEntriesWin) {
  Write("plugins/p/auth.json", kPluginAuth);
  Write("plugins/p/bin/tool1", "");
  Mkdir("plugins/p/bin/sub");
  EXPECT_FALSE(Load(false).has_value());

  std::optional<pb::TamselConfig> merged = Load(true);
  ASSERT_TRUE(merged.has_value());
  EXPECT_TRUE(merged->has_keychain_storage());
  EXPECT_THAT(merged->auth().at("p/a").clis(), ElementsAre("tool1"));
  EXPECT_THAT(merged->auth().at("p/b").clis(), IsEmpty());
  EXPECT_THAT(merged->auth().at("p/c").clis(), ElementsAre("gh"));
  EXPECT_TRUE(merged->auth().at("p/a").implicit_allow());

  // The user's file is merged last: its entry replaces the plugin's, its storage choice wins.
  Write("tamsel.json", R"({"verbose": true, "envStorage": {},
      "auth": {"p/x": {"rules": [{"host": "user.com"}], "header_auth": {"header": "H"}}}})");
  merged = Load(true);
  ASSERT_TRUE(merged.has_value());
  EXPECT_TRUE(merged->verbose());
  EXPECT_TRUE(merged->has_env_storage());
  ASSERT_THAT(merged->auth().at("p/x").rules(), SizeIs(1));
  EXPECT_EQ(merged->auth().at("p/x").rules(0).host(), "user.com");
  EXPECT_FALSE(merged->auth().at("p/x").implicit_allow());
  EXPECT_THAT(merged->auth(), SizeIs(4));
}

TEST_F(TamselTest, UserFileErrorsFailPluginErrorsAreLogged) {
  Write("plugins/bad/tamsel.json", R"({"nope": 1})");
  Write("plugins/bad/auth.json", R"({"providers":{"a":{"type":"oauth2","domains":["a"]}}})");
  Write("plugins/good/tamsel.json", R"({"auth": {"g": {"rules": [{"host": "g.com"}]}}})");
  std::optional<pb::TamselConfig> merged = Load(true);
  ASSERT_TRUE(merged.has_value());
  EXPECT_THAT(merged->auth(), SizeIs(1));
  EXPECT_THAT(sink_->Matching("failed to load plugin tamsel config: failed to parse tamsel "
                              "config file "),
              SizeIs(1));
  EXPECT_THAT(sink_->Matching("failed to load plugin auth config for bad: failed to translate "
                              "plugin auth config "),
              SizeIs(1));

  for (const char* user : {R"({"auth": )", R"({"auth": {}, "unknownKey": 1})"}) {
    Write("tamsel.json", user);
    auto r = LoadTamselConfig(Context(), fs_, true);
    ASSERT_FALSE(r.ok()) << user;
    EXPECT_THAT(r.error().Message(), HasSubstr("failed to parse tamsel config file " +
                                               (config_ / "tamsel.json").string() + ": "));
  }

  Write("tamsel.json", R"({"allowed": [{"host": "x.com"}]})");
  auto r = LoadTamselConfig(Context(), fs_, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(),
            "tamsel config: 'allowed' and 'denied' rules are not yet supported; only 'auth' "
            "rules are supported");
}

TEST_F(TamselTest, PluginAuthConfigOfOneDirectory) {
  EXPECT_FALSE(LoadPluginAuthConfig(Context(), fs_, fs::Path()).value().has_value());
  EXPECT_FALSE(LoadPluginAuthConfig(Context(), fs_, PluginDir("none")).value().has_value());

  // Every entry already has CLIs or is optional: the bin directory is not consulted.
  Write("plugins/q/auth.json", R"({"providers":{"c":{"type":"api_key","domains":["c"],
      "clis":["gh"]}}})");
  Write("plugins/q/bin/tool1", "");
  auto q = LoadPluginAuthConfig(Context(), fs_, PluginDir("q"));
  ASSERT_TRUE(q.ok() && q->has_value());
  EXPECT_THAT((*q)->auth().at("q/c").clis(), ElementsAre("gh"));

  Write("plugins/r/auth.json", R"({"providers":{}})");
  auto r = LoadPluginAuthConfig(Context(), fs_, PluginDir("r"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "failed to translate plugin auth config " +
                                     (config_ / "plugins/r/auth.json").string() +
                                     ": auth.json declares no providers");
}

TEST_F(TamselTest, PluginBinDirsNeedAProgram) {
  Write("plugins/a/bin/tool", "");
  Mkdir("plugins/b/bin/only-sub");
  Mkdir("plugins/c");
  Write("plugins/stray-file", "");
  std::vector<fs::Path> paths = PluginBinDirPaths(Context(), fs_);
  ASSERT_THAT(paths, SizeIs(1));
  EXPECT_EQ(paths[0].DisplayString(), (config_ / "plugins/a/bin").string());
  EXPECT_THAT(PluginBinDirs(Context(), fs_), ElementsAre((config_ / "plugins/a/bin").string()));
  EXPECT_THAT(PluginBinDirs(Context(), nullptr), IsEmpty());
}

TEST_F(TamselTest, PluginLinkedIntoThePluginsDirectoryCounts) {
  // A plugin under development is often a symbolic link to its working copy.
  const std::filesystem::path work = root_ / "work" / "linked";
  std::filesystem::create_directories(work / "bin");
  std::ofstream(work / "tamsel.json") << R"({"auth": {"l": {"rules": [{"host": "l.com"}]}}})";
  std::ofstream(work / "bin" / "tool");
  Mkdir("plugins");
  std::filesystem::create_directory_symlink(work, config_ / "plugins" / "linked");

  std::optional<pb::TamselConfig> merged = Load(false);
  ASSERT_TRUE(merged.has_value());
  EXPECT_THAT(merged->auth(), SizeIs(1));
  EXPECT_THAT(PluginBinDirs(Context(), fs_),
              ElementsAre((config_ / "plugins/linked/bin").string()));
}

TEST_F(TamselTest, OpenBrowserStartsXdgOpenWithoutWaiting) {
  // A stand-in "xdg-open" on PATH records its argument, then blocks until the test opens and
  // closes a FIFO, so OpenBrowser can only have returned without waiting for it.
  std::filesystem::path bin = root_ / "fakebin";
  std::filesystem::create_directories(bin);
  std::filesystem::path out = root_ / "opened";
  std::filesystem::path fifo = root_ / "release";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho $$ > " << out.string() << ".pid\n"
                                  << "printf '%s' \"$1\" > " << out.string()
                                  << ".tmp && mv " << out.string() << ".tmp " << out.string()
                                  << "\ncat " << fifo.string() << " > /dev/null\n";
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  Error err = NewUI()->OpenBrowser("https://example.com/a b");
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(err) << err.Message();

  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i) ::usleep(10000);
  std::ifstream in(out);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "https://example.com/a b");
  if (std::filesystem::exists(out)) {
    int fd = ::open(fifo.c_str(), O_WRONLY);  // the script has the other end open
    if (fd >= 0) ::close(fd);
    // The program is reaped by OpenBrowser's own task; wait for that so none outlives the test.
    pid_t pid = 0;
    std::ifstream(out.string() + ".pid") >> pid;
    for (int i = 0; i < 1000 && pid > 0 && ::kill(pid, 0) == 0; ++i) ::usleep(10000);
    EXPECT_NE(::kill(pid, 0), 0);
  }

  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_TRUE(NewUI()->OpenBrowser("https://x"));
  ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(TamselTest, OpenBrowserRefusesAnythingButWebURLs) {
  // A stand-in "xdg-open" that records any call: none of these may reach it.
  std::filesystem::path bin = root_ / "fakebin";
  std::filesystem::create_directories(bin);
  std::filesystem::path out = root_ / "opened";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> " << out.string() << "\n";
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  for (const char* url : {"file:///etc/passwd", "FILE:///tmp/x", "javascript:alert(1)",
                          "vscode://ext/cmd", "--help", "/tmp/page.html", "https:///nohost",
                          "http://host/\nline", ""}) {
    Error err = NewUI()->OpenBrowser(url);
    ASSERT_TRUE(err) << url;
    EXPECT_EQ(err.Message(),
              "refusing to open a URL in the browser that is not a valid http(s) URL");
  }
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace hov::noctra::utils
