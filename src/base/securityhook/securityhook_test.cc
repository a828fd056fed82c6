#include "base/securityhook/securityhook.h"

#include "base/errors/panic.h"
#include "gtest/gtest.h"

namespace hov::securityhook {
namespace {

TEST(SecurityhookTest, ChecksAllowWithoutHooksThenAskInstalledHooksOnce) {
  EXPECT_FALSE(CheckNetConnection("tcp", "127.0.0.1:1"));
  EXPECT_FALSE(CheckFileOperation(1, "/tmp/x", 0, {}));

  SetDialHook([](std::string_view network, std::string_view address) {
    return network == "tcp" && address == "10.0.0.1:22" ? New("denied") : Error();
  });
  SetFileHook([](int op, std::string_view path, int64_t, const std::vector<std::string>& args) {
    return op == 2 && path == "/etc/shadow" && args.size() == 1 ? New("no") : Error();
  });
  EXPECT_EQ(CheckNetConnection("tcp", "10.0.0.1:22").Message(), "denied");
  EXPECT_FALSE(CheckNetConnection("tcp", "127.0.0.1:1"));
  EXPECT_EQ(CheckFileOperation(2, "/etc/shadow", 0, {"r"}).Message(), "no");
  EXPECT_FALSE(CheckFileOperation(2, "/tmp/x", 0, {"r"}));

  EXPECT_THROW(SetDialHook(nullptr), Panic);
  EXPECT_THROW(SetFileHook(nullptr), Panic);
}

}  // namespace
}  // namespace hov::securityhook
