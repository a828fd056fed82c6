#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/httpserver/http_server.h"
#include "utils/neterr/download.h"
#include "utils/neterr/net_errors.h"
#include "utils/neterr/port_listener.h"

namespace hov::utils {
namespace {

class TimeoutError final : public ErrorNode, public NetErrorish {
 public:
  std::string Message() const override { return "deadline passed"; }
  bool Timeout() const override { return true; }
  bool Temporary() const override { return false; }
};

TEST(IsNetworkErrorTest, Table) {
  const Error refused =
      NewOpError("dial", "tcp", "127.0.0.1:1", NewSyscallError("connect", ECONNREFUSED));
  struct Case {
    const char* name;
    Error err;
    bool want;
  } cases[] = {
      {"nil", Error(), false},
      {"refused_in_url_in_caller",
       Errorf("calling backend: %w", NewURLError("Post", "http://x/", refused)), true},
      {"url_around_cancel", Errorf("calling: %w", NewURLError("Post", "http://x/", Canceled)),
       false},
      {"url_without_cause", NewURLError("Get", "http://x/", Error()), false},
      {"eof_text", New("read body: unexpected EOF"), true},
      {"deadline", DeadlineExceeded, false},
      {"joined_timeout", Join({New("first"), MakeError<TimeoutError>()}), true},
      {"errno_reset", Errorf("copy: %w", Errno(ECONNRESET)), true},
      {"closed_conn", Errorf("serve: %w", ErrNetClosing), true},
      {"op_error_kind", NewOpError("read", "tcp", "", New("weird")), true},
      {"plain", New("permission denied"), false},
      {"other_errno", Errorf("open: %w", Errno(ENOENT)), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNetworkError(c.err), c.want) << c.name;
  }
  EXPECT_EQ(refused.Message(), "dial tcp 127.0.0.1:1: connect: connection refused");
  EXPECT_TRUE(IsNetworkErrno(refused));
}

TEST(BytesToHumanReadableTest, Table) {
  struct {
    int64_t n;
    const char* want;
  } cases[] = {
      {-5, "-5 B"},          {0, "0 B"},
      {1023, "1023 B"},      {1024, "1.00 KB"},
      {1536, "1.50 KB"},     {1048576, "1.00 MB"},
      {1073741824, "1.00 GB"}, {int64_t{1} << 50, "1024.00 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(BytesToHumanReadable(c.n), c.want) << c.n;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DownloadFileTest : public ::testing::Test {
 protected:
  Context ctx_ = Context::Background();
  testutil::TempDir tmp_{"neterr_test"};
  std::string dir_ = tmp_.path();
};

TEST_F(DownloadFileTest, WritesBodyOrLeavesFileAlone) {
  httpserver::Server server({
      {"/ok", {200, "changelog body"}},
      {"/empty", {200, ""}},
      {"/moved", {302, "", "Location: /ok\r\n"}},
  });
  const std::string path = dir_ + "/out.txt";
  {
    std::ofstream(path) << "old contents that are longer";
  }
  Error err = DownloadFile(ctx_, path, server.URL("/missing"));
  EXPECT_TRUE(Is(err, ErrBadStatusCode)) << err.Message();
  EXPECT_EQ(ReadFile(path), "old contents that are longer");

  ASSERT_FALSE(DownloadFile(ctx_, path, server.URL("/ok")));
  EXPECT_EQ(ReadFile(path), "changelog body");  // truncated, not overwritten in place

  const std::string empty = dir_ + "/empty.txt";
  ASSERT_FALSE(DownloadFile(ctx_, empty, server.URL("/empty")));
  struct stat st;
  ASSERT_EQ(stat(empty.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);

  const std::string moved = dir_ + "/moved.txt";
  ASSERT_FALSE(DownloadFile(ctx_, moved, server.URL("/moved")));
  EXPECT_EQ(ReadFile(moved), "changelog body");
}

TEST_F(DownloadFileTest, OnlyHttpUrls) {
  const std::string secret = dir_ + "/secret";
  std::ofstream(secret) << "local data";
  httpserver::Server server({{"/to-file", {302, "", "Location: file://" + secret + "\r\n"}}});
  const std::string out = dir_ + "/out";
  EXPECT_TRUE(DownloadFile(ctx_, out, "file://" + secret));
  EXPECT_TRUE(DownloadFile(ctx_, out, server.URL("/to-file")));
  EXPECT_NE(ReadFile(out), "local data");
}

TEST_F(DownloadFileTest, RefusedConnectionIsANetworkError) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(httpserver::UnusedLoopbackPort()) + "/x";
  Error err = DownloadFile(ctx_, dir_ + "/never", url);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsNetworkError(err)) << err.Message();
  EXPECT_NE(As<URLError>(err), nullptr);
  EXPECT_NE(access((dir_ + "/never").c_str(), F_OK), 0);
}

TEST_F(DownloadFileTest, EndsWithItsContext) {
  httpserver::Server server({{"/ok", {200, "body"}}});
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  Error err = DownloadFile(ctx, dir_ + "/never", server.URL("/ok"));
  EXPECT_TRUE(Is(err, Canceled)) << err.Message();
  EXPECT_NE(access((dir_ + "/never").c_str(), F_OK), 0);
}

TEST(PortListenerTest, AcceptsAndCloses) {
  Result<std::unique_ptr<PortListener>> l = NewPortListener("127.0.0.1", 0);
  ASSERT_TRUE(l.ok()) << l.error().Message();
  PortListener& listener = **l;
  ASSERT_GT(listener.Port(), 0);
  EXPECT_EQ(listener.Addr(), "127.0.0.1:" + std::to_string(listener.Port()));

  int client = httpserver::ConnectLoopback(listener.Port());
  ASSERT_GE(client, 0);
  Result<int> conn = listener.Accept();
  ASSERT_TRUE(conn.ok());
  ASSERT_EQ(write(client, "hi", 2), 2);
  char buf[2];
  EXPECT_EQ(read(*conn, buf, 2), 2);
  close(*conn);
  close(client);

  // The same port cannot be taken twice.
  Result<std::unique_ptr<PortListener>> again = NewPortListener("127.0.0.1", listener.Port());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Message(), "listen tcp 127.0.0.1:" + std::to_string(listener.Port()) +
                                         ": bind: address already in use");

  // Close wakes a blocked Accept.
  Error accept_err;
  std::thread waiter([&] { accept_err = listener.Accept().error(); });
  ASSERT_FALSE(listener.Close());
  waiter.join();
  EXPECT_TRUE(Is(accept_err, ErrNetClosing)) << accept_err.Message();
  EXPECT_TRUE(IsNetworkError(accept_err));
}

}  // namespace
}  // namespace hov::utils
