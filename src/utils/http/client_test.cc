#include "utils/http/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "absl/strings/match.h"
#include "absl/synchronization/notification.h"
#include "base/exec/exec.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/httpserver/http_server.h"
#include "testing/httpserver/test_cert.h"
#include "utils/neterr/net_errors.h"
#include "utils/transport/transport.h"

namespace hov::utils::http {
namespace {

using httpserver::Exchange;
using httpserver::HandlerServer;

// Every handler wait is bounded by this, so a client that fails to do its part makes the test
// fail instead of hang.
constexpr absl::Duration kPatience = absl::Seconds(10);

// Reads one piece of at most `max` bytes.
Result<std::string> ReadPiece(Response& resp, size_t max = 256) {
  std::string buf(max, '\0');
  HOV_ASSIGN_OR_RETURN(size_t n, resp.Body().Read(buf));
  buf.resize(n);
  return buf;
}

TEST(ClientTest, StreamsPiecesBeforeTheBodyEnds) {
  absl::Notification first_read;
  std::atomic<bool> read_before_end{false};
  HandlerServer server([&](Exchange& ex) {
    ex.WriteHead(200, "Content-Type: text/event-stream\r\n", -1);
    ex.WriteChunk("data: one\n\n");
    // The rest of the body waits for the client to have the first piece in hand.
    read_before_end = first_read.WaitForNotificationWithTimeout(kPatience);
    ex.WriteChunk("data: two\n\n");
    ex.EndChunks();
  });
  Result<Response> resp = DefaultClient().Do(Context::Background(), {.url = server.URL("/sse")});
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(resp->status_code, 200);
  EXPECT_EQ(resp->proto, "HTTP/1.1");
  EXPECT_EQ(resp->header.Get("content-type"), "text/event-stream");
  EXPECT_EQ(resp->content_length, -1);

  Result<std::string> piece = ReadPiece(*resp);
  ASSERT_TRUE(piece.ok()) << piece.error().Message();
  EXPECT_EQ(*piece, "data: one\n\n");
  first_read.Notify();
  Result<std::string> rest = resp->ReadAll(1 << 20);
  ASSERT_TRUE(rest.ok()) << rest.error().Message();
  EXPECT_EQ(*rest, "data: two\n\n");
  EXPECT_TRUE(read_before_end);
  EXPECT_EQ(ReadPiece(*resp).error(), ErrEOF);
}

TEST(ClientTest, CancellingMidBodyEndsTheReadAndReleasesTheConnection) {
  absl::Notification released;
  HandlerServer server([&](Exchange& ex) {
    ex.WriteHead(200, "", -1);
    ex.WriteChunk("first");
    if (ex.WaitPeerClosed(kPatience)) {
      released.Notify();
      return;
    }
    ex.WriteChunk("late");
    ex.EndChunks();
  });
  auto [ctx, cancel] = WithCancel(Context::Background());
  Result<Response> resp = DefaultClient().Do(ctx, {.url = server.URL("/stream")});
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  ASSERT_EQ(*ReadPiece(*resp), "first");

  // The next Read waits for bytes that never come until the context ends it.
  std::thread canceller([cancel = cancel] {
    absl::SleepFor(absl::Milliseconds(100));
    cancel();
  });
  Result<std::string> next = ReadPiece(*resp);
  canceller.join();
  ASSERT_FALSE(next.ok()) << "read " << *next;
  EXPECT_EQ(next.error(), Canceled) << next.error().Message();
  EXPECT_TRUE(released.WaitForNotificationWithTimeout(kPatience));
  EXPECT_EQ(ReadPiece(*resp).error(), Canceled);
  EXPECT_FALSE(resp->Close());
  EXPECT_EQ(ReadPiece(*resp).error(), ErrBodyReadAfterClose);
}

TEST(ClientTest, CloseFromAnotherTaskEndsAWaitingRead) {
  HandlerServer server([&](Exchange& ex) {
    ex.WriteHead(200, "", -1);
    ex.WriteChunk("first");
    ex.WaitPeerClosed(kPatience);
  });
  Result<Response> resp = DefaultClient().Do(Context::Background(), {.url = server.URL("/")});
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  ASSERT_EQ(*ReadPiece(*resp), "first");
  std::thread closer([&] {
    absl::SleepFor(absl::Milliseconds(100));
    EXPECT_FALSE(resp->Close());
  });
  Result<std::string> next = ReadPiece(*resp);
  closer.join();
  EXPECT_EQ(next.error(), ErrBodyReadAfterClose);
}

TEST(ClientTest, LargeBodyArrivesIntactThroughTheBoundedBuffer) {
  std::string body(4 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7) % 26);
  HandlerServer server([&](Exchange& ex) { ex.Reply(200, body); });
  Result<Response> resp = DefaultClient().Do(Context::Background(), {.url = server.URL("/big")});
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(resp->content_length, static_cast<int64_t>(body.size()));
  // Small reads with pauses let the buffer fill, so the transfer stops and resumes many times.
  std::string got;
  for (int i = 0;; ++i) {
    if (i % 64 == 0) absl::SleepFor(absl::Milliseconds(1));
    Result<std::string> piece = ReadPiece(*resp, 1000);
    if (!piece.ok()) {
      EXPECT_EQ(piece.error(), ErrEOF) << piece.error().Message();
      break;
    }
    got += *piece;
  }
  EXPECT_TRUE(got == body) << "got " << got.size() << " bytes";
}

TEST(ClientTest, SizeCapEndsTheBody) {
  std::atomic<int64_t> sent_of_endless{0};
  HandlerServer server([&](Exchange& ex) {
    if (ex.path() == "/endless") {
      ex.WriteHead(200, "", -1);
      const std::string piece(64 << 10, 'e');
      for (int64_t total = 0; total < (int64_t{256} << 20); total += piece.size()) {
        if (!ex.WriteChunk(piece)) break;
        sent_of_endless = total;
      }
      return;
    }
    ex.Reply(200, std::string(100, 'x'));
  });
  const std::string url = server.URL("/hundred");
  Client client({.max_body_bytes = 1000});

  // Streamed: everything up to the cap, then the error.
  Result<Response> resp = client.Do(Context::Background(), {.url = url, .max_body_bytes = 40});
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  std::string got;
  Result<std::string> piece = std::string();
  while ((piece = ReadPiece(*resp, 16)).ok()) got += *piece;
  EXPECT_EQ(got, std::string(40, 'x'));
  EXPECT_TRUE(Is(piece.error(), ErrBodyTooLarge));
  EXPECT_EQ(piece.error().Message(),
            "Get \"" + url + "\": response body exceeds the limit of 40 bytes");

  // ReadAll's own cap: exactly the size fits, one byte less does not.
  resp = client.Do(Context::Background(), {.url = url});
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->ReadAll(100)->size(), 100u);
  resp = client.Do(Context::Background(), {.url = url});
  ASSERT_TRUE(resp.ok());
  EXPECT_TRUE(Is(resp->ReadAll(99).error(), ErrBodyTooLarge));

  // The client's cap stops an endless body early instead of swallowing it.
  resp = client.Do(Context::Background(), {.url = server.URL("/endless")});
  ASSERT_TRUE(resp.ok());
  Result<std::string> all = resp->ReadAll(int64_t{1} << 40);
  ASSERT_FALSE(all.ok());
  EXPECT_TRUE(Is(all.error(), ErrBodyTooLarge));
  EXPECT_NE(all.error().Message().find("limit of 1000 bytes"), std::string::npos);
  EXPECT_FALSE(resp->Close());
  EXPECT_LT(sent_of_endless, int64_t{256} << 20);
}

// gzip of text, as a server compresses a body.
std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(ClientTest, CompressedBodiesAreDecodedAndCappedAfterDecoding) {
  const std::string text(4 << 20, 'z');
  const std::string packed = Gzip(text);
  ASSERT_LT(packed.size(), 64u << 10);
  HandlerServer server([&](Exchange& ex) { ex.Reply(200, packed, "Content-Encoding: gzip\r\n"); });

  Result<Response> resp = DefaultClient().Do(Context::Background(), {.url = server.URL("/")});
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  // The fields described the compressed body the caller never sees.
  EXPECT_FALSE(resp->header.Has("Content-Encoding"));
  EXPECT_FALSE(resp->header.Has("Content-Length"));
  EXPECT_EQ(resp->content_length, -1);
  Result<std::string> body = resp->ReadAll(8 << 20);
  ASSERT_TRUE(body.ok()) << body.error().Message();
  EXPECT_TRUE(*body == text);

  // A small compressed body cannot blow up past the cap.
  resp = DefaultClient().Do(Context::Background(),
                            {.url = server.URL("/"), .max_body_bytes = 1 << 20});
  ASSERT_TRUE(resp.ok());
  Result<std::string> capped = resp->ReadAll(-1);
  EXPECT_TRUE(Is(capped.error(), ErrBodyTooLarge))
      << (capped.ok() ? std::to_string(capped->size()) : capped.error().Message());

  // A caller that negotiates encodings itself gets the bytes as sent.
  Header raw;
  raw.Add("Accept-Encoding", "gzip");
  resp = DefaultClient().Do(Context::Background(), {.url = server.URL("/"), .header = raw});
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->header.Get("Content-Encoding"), "gzip");
  EXPECT_TRUE(*resp->ReadAll(1 << 20) == packed);
}

TEST(ClientTest, BrokenOrStalledBodiesAreErrorsNotEOF) {
  HandlerServer server([&](Exchange& ex) {
    if (ex.path() == "/short") {
      ex.WriteHead(200, "", 100);
      ex.Write("only ten b");
      return;  // the connection closes 90 bytes early
    }
    ex.WriteHead(200, "", -1);
    ex.WriteChunk("start");
    ex.WaitPeerClosed(kPatience);
  });
  const std::string url = server.URL("/short");
  Result<Response> resp = DefaultClient().Do(Context::Background(), {.url = url});
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  Result<std::string> body = resp->ReadAll(1 << 20);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().Message(), "Get \"" + url + "\": unexpected EOF");
  EXPECT_TRUE(IsNetworkError(body.error()));

  // The client's time-out covers reading the body too.
  const std::string stalled = server.URL("/stalled");
  resp = DefaultClient().Do(Context::Background(),
                            {.url = stalled, .timeout = absl::Milliseconds(300)});
  ASSERT_TRUE(resp.ok()) << resp.error().Message();
  EXPECT_EQ(*ReadPiece(*resp), "start");
  Result<std::string> rest = ReadPiece(*resp);
  ASSERT_FALSE(rest.ok());
  EXPECT_EQ(rest.error().Message(),
            "Get \"" + stalled +
                "\": context deadline exceeded (Client.Timeout exceeded while reading body)");
  EXPECT_TRUE(Is(rest.error(), DeadlineExceeded));
}

TEST(ClientTest, RedirectsFollowThePolicyAndKeepCredentialsOnTheHost) {
  HandlerServer server([&](Exchange& ex) {
    const std::string& p = ex.path();
    const std::string port = std::to_string(
        std::stoi(ex.HeaderValue("Host").substr(ex.HeaderValue("Host").find(':') + 1)));
    if (p == "/start") {
      ex.Reply(302, "", "Location: /next\r\n");
    } else if (p == "/cross") {
      ex.Reply(302, "", "Location: http://localhost:" + port + "/next\r\n");
    } else if (p == "/loop") {
      ex.Reply(302, "", "Location: /loop\r\n");
    } else if (p == "/see-other") {
      ex.Reply(303, "", "Location: /echo\r\n");
    } else if (p == "/temporary") {
      ex.Reply(307, "", "Location: /echo\r\n");
    } else if (p == "/echo") {
      ex.Reply(200, ex.method() + " " + ex.ReadBody());
    } else {
      ex.Reply(200, "auth=" + ex.HeaderValue("Authorization"));
    }
  });
  const Context bg = Context::Background();
  auto body_of = [](Result<Response> r) -> std::string {
    if (!r.ok()) return "error: " + r.error().Message();
    Result<std::string> b = r->ReadAll(1 << 20);
    return b.ok() ? *b : "error: " + b.error().Message();
  };
  Header auth;
  auth.Add("Authorization", "Bearer t0ken");

  // Credentials travel to the same host, never to another one.
  EXPECT_EQ(body_of(DefaultClient().Do(bg, {.url = server.URL("/start"), .header = auth})),
            "auth=Bearer t0ken");
  EXPECT_EQ(body_of(DefaultClient().Do(bg, {.url = server.URL("/cross"), .header = auth})),
            "auth=");
  // 303 turns a POST into a GET without a body; 307 repeats it as it was.
  EXPECT_EQ(body_of(DefaultClient().Do(
                bg, {.method = "POST", .url = server.URL("/see-other"), .body = "payload"})),
            "GET ");
  EXPECT_EQ(body_of(DefaultClient().Do(
                bg, {.method = "POST", .url = server.URL("/temporary"), .body = "payload"})),
            "POST payload");

  // The default policy gives up after ten redirects, naming the next target.
  Result<Response> looped = DefaultClient().Do(bg, {.url = server.URL("/loop")});
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error().Message(),
            "Get \"" + server.URL("/loop") + "\": stopped after 10 redirects");

  // A policy sees each target first and can refuse it or keep the redirect response.
  std::vector<std::string> seen;
  Client refusing({.check_redirect = [&](const Request& next, std::span<const Request> via) {
    seen.push_back(next.url + " via " + via.back().url);
    return New("redirect refused");
  }});
  const size_t before = server.Requests().size();
  Result<Response> refused = refusing.Do(bg, {.url = server.URL("/start")});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Message(),
            "Get \"" + server.URL("/next") + "\": redirect refused");
  EXPECT_EQ(seen, std::vector<std::string>{server.URL("/next") + " via " + server.URL("/start")});
  EXPECT_EQ(server.Requests().size(), before + 1);  // /next was never asked for

  Client last({.check_redirect = [](const Request&, std::span<const Request>) {
    return Error(ErrUseLastResponse);
  }});
  Result<Response> kept = last.Do(bg, {.url = server.URL("/start")});
  ASSERT_TRUE(kept.ok()) << kept.error().Message();
  EXPECT_EQ(kept->status_code, 302);
  EXPECT_EQ(kept->header.Get("Location"), "/next");
}

TEST(ClientTest, SlowHeadersTimeOut) {
  HandlerServer server([&](Exchange& ex) {
    if (ex.Pause(kPatience)) ex.Reply(200, "too late");
  });
  const std::string url = server.URL("/slow");
  Result<Response> resp = DefaultClient().Do(
      Context::Background(), {.url = url, .timeout = absl::Milliseconds(200)});
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().Message(),
            "Get \"" + url +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  EXPECT_TRUE(Is(resp.error(), DeadlineExceeded));

  // The caller's own deadline reads as the context's error.
  auto [ctx, cancel] = WithTimeout(Context::Background(), absl::Milliseconds(200));
  resp = DefaultClient().Do(ctx, {.url = url});
  cancel();
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().Message(), "Get \"" + url + "\": context deadline exceeded");
}

TEST(ClientTest, ErrorsNameTheRequestWithoutSecrets) {
  HandlerServer server([&](Exchange& ex) { ex.Reply(200, "ok"); });
  const std::string closed_port = std::to_string(httpserver::UnusedLoopbackPort());
  Header injected;
  injected.Add("X-A", "v\r\nX-Injected: 1");
  Header bad_name;
  bad_name.Add("X A", "v");
  struct Case {
    Request req;
    std::string want;
  } cases[] = {
      {{.url = "http://me:s3cret@127.0.0.1:" + closed_port + "/x?token=abc"},
       "Get \"http://127.0.0.1:" + closed_port + "/x\": dial tcp 127.0.0.1:" + closed_port +
           ": connect: connection refused"},
      {{.url = server.URL("/x?key=1"), .header = injected},
       "Get \"" + server.URL("/x") + "\": net/http: invalid header field value for \"X-A\""},
      {{.method = "POST", .url = server.URL("/x"), .header = bad_name},
       "Post \"" + server.URL("/x") + "\": net/http: invalid header field name \"X A\""},
      {{.url = "file:///etc/passwd"}, "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
      {{.url = "http://u:p@exa mple/?q"}, "parse \"http://exa mple/\": invalid URL: "},
  };
  for (const Case& c : cases) {
    Result<Response> resp = DefaultClient().Do(Context::Background(), c.req);
    ASSERT_FALSE(resp.ok()) << c.req.url;
    EXPECT_TRUE(resp.error().Message().starts_with(c.want)) << resp.error().Message();
    EXPECT_NE(As<URLError>(resp.error()), nullptr) << c.req.url;
  }
  EXPECT_TRUE(IsNetworkError(DefaultClient().Do(Context::Background(), cases[0].req).error()));
  EXPECT_TRUE(server.Requests().empty());  // nothing malformed reached the wire
}

TEST(ClientTest, UploadsBodiesFromMemoryAndFromAReader) {
  HandlerServer server([&](Exchange& ex) {
    ex.Reply(200, ex.method() + " " + ex.HeaderValue("Transfer-Encoding") + " " +
                      ex.HeaderValue("Content-Type") + " " + ex.ReadBody());
  });
  std::string streamed(200 << 10, 's');
  Header json;
  json.Add("Content-Type", "application/json");
  struct Case {
    Request req;
    std::string want;
  } cases[] = {
      {{.method = "PUT", .url = server.URL("/"), .header = json, .body = "{}"},
       "PUT  application/json {}"},
      {{.method = "POST",
        .url = server.URL("/"),
        .body_reader = std::make_shared<io::StringReader>(streamed)},
       "POST chunked  " + streamed},
      {{.method = "POST", .url = server.URL("/")}, "POST   "},
  };
  for (const Case& c : cases) {
    Result<Response> resp = DefaultClient().Do(Context::Background(), c.req);
    ASSERT_TRUE(resp.ok()) << resp.error().Message();
    Result<std::string> body = resp->ReadAll(1 << 20);
    ASSERT_TRUE(body.ok()) << body.error().Message();
    EXPECT_TRUE(*body == c.want) << c.req.method << ": " << body->substr(0, 80);
  }
}

bool AcceptsConnections(int port) {
  int fd = httpserver::ConnectLoopback(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// HTTP/2 against a peer written by others: nghttpd (HTTP/2 only) over TLS on 127.0.0.1.
TEST(ClientTest, SpeaksHTTP2OverTLS) {
  testutil::TempDir dir("hov_http2");
  const std::string key = dir.Join("key.pem");
  const std::string cert = dir.Join("cert.pem");
  httpserver::TestCert identity;
  identity.WriteKeyPEM(key);
  identity.WriteCertPEM(cert);
  dir.Mkdir("www");
  const std::string page(100 << 10, 'h');
  dir.Write("www/page.txt", page);
  const int port = httpserver::UnusedLoopbackPort();
  exec::Cmd nghttpd = exec::Command(
      "nghttpd", {"--address=127.0.0.1", "-d", dir.Join("www"), std::to_string(port), key, cert});
  ASSERT_FALSE(nghttpd.Start()) << "nghttpd (package nghttp2-server) is needed for this test";
  for (int i = 0; i < 200 && !AcceptsConnections(port); ++i) {
    absl::SleepFor(absl::Milliseconds(25));
  }

  Client client({.ca_file = cert});
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/page.txt";
  for (int round = 0; round < 2; ++round) {  // the second one reuses the pooled connection
    Result<Response> resp = client.Do(Context::Background(), {.url = url});
    ASSERT_TRUE(resp.ok()) << resp.error().Message();
    EXPECT_EQ(resp->status_code, 200);
    EXPECT_EQ(resp->proto, "HTTP/2");
    Result<std::string> body = resp->ReadAll(1 << 20);
    ASSERT_TRUE(body.ok()) << body.error().Message();
    EXPECT_TRUE(*body == page);
  }

  // Without the throwaway root the same server is not trusted, by the system's roots nor by the
  // ones built into the program.
  EXPECT_FALSE(DefaultClient().Do(Context::Background(), {.url = url}).ok());
  Result<Response> builtin = Client({.builtin_roots = true}).Do(Context::Background(), {.url = url});
  ASSERT_FALSE(builtin.ok());
  EXPECT_TRUE(absl::StrContains(builtin.error().Message(), "certificate")) << builtin.error().Message();

  EXPECT_FALSE(nghttpd.Kill());
  (void)nghttpd.Wait();
}

}  // namespace
}  // namespace hov::utils::http
