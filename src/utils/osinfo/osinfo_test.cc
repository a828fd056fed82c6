#include "utils/osinfo/osinfo.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <variant>

#include "gtest/gtest.h"

namespace hov::utils {
namespace {

TEST(OsInfoTest, LinuxRecordFromUname) {
  const OsVersion& v = GetOsVersion();
  ASSERT_TRUE(std::holds_alternative<UnixOsVersion>(v));
  const auto& u = std::get<UnixOsVersion>(v);
  struct utsname want;
  ASSERT_EQ(uname(&want), 0);
  EXPECT_EQ(u.Os, "linux");
  EXPECT_EQ(u.Release, want.release);
  EXPECT_EQ(u.Sysname, want.sysname);
  EXPECT_EQ(u.Nodename, want.nodename);
  EXPECT_EQ(&GetOsVersion(), &v);  // worked out once
  EXPECT_EQ(GetFriendlyOsString(), "linux");
  EXPECT_EQ(GetFriendlyOsString(GenericOsVersion{"plan9", "amd64"}), "plan9");
  EXPECT_EQ(GetFriendlyOsString(MacOsVersion{}), "mac");
}

TEST(OsInfoTest, UsernameFallsBackToSystemRecord) {
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string system_name = pw->pw_name;
  setenv("USER", "someone-else", 1);
  EXPECT_EQ(GetUsername(), "someone-else");
  setenv("USER", "", 1);
  EXPECT_EQ(GetUsername(), system_name);
  unsetenv("USER");
  EXPECT_EQ(GetUsername(), system_name);
}

TEST(OsInfoTest, IsVostraReadsInstalledSource) {
  EXPECT_FALSE(IsVostra());  // no client yet
  struct Case {
    std::optional<std::string> name;
    bool vostra;
  };
  for (const Case& c : {Case{"vostra", true}, Case{"Vostra", false}, Case{std::nullopt, false}}) {
    HookRestorer source = ReplaceIdeNameSource([&] { return c.name; });
    EXPECT_EQ(IsVostra(), c.vostra) << c.name.value_or("<none>");
  }
  EXPECT_FALSE(IsVostra());  // the reader went with its restorer
}

}  // namespace
}  // namespace hov::utils
