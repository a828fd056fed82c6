#include "utils/connect_utils/interceptors.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/wrappers.pb.h>

#include <string>
#include <vector>

#include "base/errors/connect_error.h"
#include "base/errors/panic.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/log_capture.h"
#include "testing/fixtures/report_capture.h"
#include "utils/errorreport/errorreport.h"
#include "utils/errorreport/wrappers.h"

namespace hov::connect_utils {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class FakeRequest : public AnyRequest {
 public:
  explicit FakeRequest(std::string procedure, bool client = false) {
    spec_.procedure = std::move(procedure);
    spec_.is_client = client;
  }
  const Spec& spec() const override { return spec_; }
  const Peer& peer() const override { return peer_; }
  const Headers& header() const override { return headers_; }
  const google::protobuf::Message* message() const override { return nullptr; }

 private:
  Spec spec_;
  Peer peer_;
  Headers headers_;
};

UnaryFunc Failing(Error err) {
  return [err](const Context&, const AnyRequest&) { return UnaryResult{nullptr, err}; };
}

const ConnectError& AsConnect(const Error& e) {
  const ConnectError* c = As<ConnectError>(e);
  EXPECT_NE(c, nullptr);
  static const ConnectError kNone(Code::kOk, "");
  return c ? *c : kNone;
}

TEST(ErrorInterceptorTest, ReportsAndAppendsTheEventID) {
  testutil::ReportCapture reports;
  const Context bg = Context::Background();
  FakeRequest req("/svc.S/P");

  auto plain = NewErrorInterceptor({WithSanitizeUserMessages(false)});
  UnaryResult res = plain->WrapUnary(Failing(New("boom")))(bg, req);
  errorreport::ErrorDetails d = reports.NextReport();
  EXPECT_EQ(d.Msg, "RPC error in /svc.S/P: boom");
  EXPECT_EQ(AsConnect(res.err).code(), Code::kUnknown);
  EXPECT_EQ(AsConnect(res.err).RawMessage(), "boom (error ID: " + d.ID + ")");

  auto sanitizing = NewErrorInterceptor();
  res = sanitizing->WrapUnary(Failing(New("boom")))(bg, req);
  d = reports.NextReport();
  EXPECT_EQ(AsConnect(res.err).code(), Code::kUnknown);
  EXPECT_EQ(AsConnect(res.err).RawMessage(),
            "an internal error occurred (error ID: " + d.ID + ")");

  // A user message replaces the text; the message is left alone when it names the procedure.
  res = sanitizing->WrapUnary(Failing(errorreport::WrapWithUserMessage(
      New("in /svc.S/P: quota"), "Try later")))(bg, req);
  d = reports.NextReport();
  EXPECT_EQ(d.Msg, "Try later: in /svc.S/P: quota");
  EXPECT_EQ(AsConnect(res.err).RawMessage(), "Try later (error ID: " + d.ID + ")");

  // No second id.
  for (auto* i : {plain.get(), sanitizing.get()}) {
    res = i->WrapUnary(Failing(errorreport::WrapWithUserMessage(New("x (error ID: a-1)"),
                                                                "u (error ID: a-1)")))(bg, req);
    (void)reports.Next();
    EXPECT_THAT(AsConnect(res.err).RawMessage(), Not(HasSubstr("(error ID: a-1) (error ID:")));
  }
}

TEST(ErrorInterceptorTest, CanceledCallsAreNotReportedOrLogged) {
  testutil::ReportCapture reports;
  testutil::LogCapture log;
  FakeRequest req("/svc.S/P");
  UnaryFunc chain = NewErrorInterceptor({WithSanitizeUserMessages(false)})->WrapUnary(
      NewLogErrorsServerInterceptor()->WrapUnary(Failing(Errorf("rpc: %w", Canceled))));
  UnaryResult res = chain(Context::Background(), req);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(AsConnect(res.err).code(), Code::kCanceled);
  EXPECT_EQ(AsConnect(res.err).RawMessage(), "rpc: context canceled");
}

TEST(ErrorInterceptorTest, KeepsInnerDetailsAndHonoursExemptions) {
  testutil::ReportCapture reports;
  const Context bg = Context::Background();
  auto* inner = new ConnectError(Code::kResourceExhausted, "slow down");
  for (const char* v : {"a", "b"}) {
    google::protobuf::StringValue s;
    s.set_value(v);
    google::protobuf::Any any;
    any.PackFrom(s);
    inner->AddDetail(any);
  }
  const Error inner_err = Error::Adopt(inner);
  FakeRequest req("/svc.S/P");
  UnaryResult res = NewErrorInterceptor({WithSanitizeUserMessages(false)})
                        ->WrapUnary(Failing(Errorf("call: %w", inner_err)))(bg, req);
  (void)reports.Next();
  const ConnectError& out = AsConnect(res.err);
  EXPECT_EQ(out.code(), Code::kResourceExhausted);
  ASSERT_EQ(out.details().size(), 2u);
  google::protobuf::StringValue s;
  ASSERT_TRUE(out.details()[1].UnpackTo(&s));
  EXPECT_EQ(s.value(), "b");

  ErrorInterceptorOptions o;
  o.rpc_error_sanitization_whitelist = {"/svc.S/Allowed"};
  ErrorInterceptor allow(o);
  FakeRequest allowed("/svc.S/Allowed");
  res = allow.WrapUnary(Failing(New("raw text")))(bg, allowed);
  (void)reports.Next();
  EXPECT_THAT(AsConnect(res.err).RawMessage(), StartsWith("raw text (error ID: "));

  res = allow.WrapUnary(Failing(MakeError<errorreport::WithUserSegment>(New("dev"), "s", true)))(
      bg, req);
  (void)reports.Next();
  EXPECT_THAT(AsConnect(res.err).RawMessage(), StartsWith("dev (error ID: "));
}

TEST(ErrorInterceptorTest, PanicsGainTheirStack) {
  FakeRequest req("/svc.S/P");
  UnaryFunc f = NewErrorInterceptor()->WrapUnary(
      [](const Context&, const AnyRequest&) -> UnaryResult { PanicNow("boom"); });
  try {
    f(Context::Background(), req);
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_THAT(p.value(), StartsWith("panic: boom\nstacktrace:\n"));
    EXPECT_GT(p.value().size(), std::string("panic: boom\nstacktrace:\n").size());
  }
}

TEST(ErrorInterceptorTest, ClientSideIsUntouched) {
  FakeRequest req("/svc.S/P", /*client=*/true);
  const Error err = New("boom");
  UnaryResult res = NewErrorInterceptor()->WrapUnary(Failing(err))(Context::Background(), req);
  EXPECT_EQ(res.err, err);
}

TEST(LogErrorsServerInterceptorTest, LogsOnlyErrorsWithoutACode) {
  auto i = NewLogErrorsServerInterceptor();
  testutil::LogCapture log;
  i->LogIfNotConnectError("/svc.S/P", New("boom"));
  i->LogIfNotConnectError("/svc.S/P", errorreport::WrapWithConnectCode(New("bad"),
                                                                        Code::kInvalidArgument));
  i->LogIfNotConnectError("/svc.S/P", Error());
  i->ExtraLoggingFn = [] { return true; };
  i->LogIfNotConnectError("/svc.S/Q",
                          errorreport::WrapWithConnectCode(New("bad"), Code::kInvalidArgument));
  i->LogIfNotConnectError("/svc.S/Q", Errorf("x: %w", Canceled));
  i->VerboseFn = [] { return true; };
  i->LogIfNotConnectError("/svc.S/R", errorreport::WrapWithSha(New("deep"), "abc"));
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], HasSubstr("] /svc.S/P (unknown): boom\n"));
  EXPECT_THAT(lines[1], HasSubstr("] /svc.S/Q (invalid_argument): bad\n"));
  EXPECT_THAT(lines[2], HasSubstr("] /svc.S/R (unknown): deep"));
  EXPECT_THAT(lines[2], HasSubstr("sha: abc"));
}

class FakeHandlerConn : public StreamingHandlerConn {
 public:
  const Spec& spec() const override { return spec_; }
  const Peer& peer() const override { return peer_; }
  Error Receive(google::protobuf::Message*) override {
    return received_++ == 0 ? Error() : Error(ErrEOF);
  }
  const Headers& RequestHeader() const override { return h_; }
  Error Send(const google::protobuf::Message*) override { return send_err_; }
  Headers& ResponseHeader() override { return h_; }
  Headers& ResponseTrailer() override { return h_; }

  Spec spec_{StreamType::kBidi, "/svc.S/Stream", false};
  Peer peer_;
  Headers h_;
  int received_ = 0;
  Error send_err_ = New("send failed");
};

TEST(ValidateInterceptorTest, ForwardsEverything) {
  FakeHandlerConn conn;
  const Error handler_err = New("handler");
  StreamingHandlerFunc h = NewValidateInterceptor()->WrapStreamingHandler(
      [&](const Context&, StreamingHandlerConn& c) -> Error {
        EXPECT_NE(&c, &conn);  // wrapped
        EXPECT_EQ(&c.spec(), &conn.spec_);
        EXPECT_FALSE(c.Receive(nullptr));
        EXPECT_TRUE(ErrEOF == c.Receive(nullptr));
        EXPECT_EQ(c.Send(nullptr), conn.send_err_);
        return handler_err;
      });
  EXPECT_EQ(h(Context::Background(), conn), handler_err);

  FakeRequest req("/svc.S/P");
  const Error err = New("u");
  EXPECT_EQ(NewValidateInterceptor()->WrapUnary(Failing(err))(Context::Background(), req).err,
            err);

  // The error interceptor converts stream handler errors too.
  testutil::ReportCapture reports;
  Error converted = NewErrorInterceptor()->WrapStreamingHandler(
      [&](const Context&, StreamingHandlerConn&) { return New("x"); })(Context::Background(),
                                                                        conn);
  EXPECT_EQ(AsConnect(converted).RawMessage(),
            "an internal error occurred (error ID: " + reports.NextReport().ID + ")");
}

}  // namespace
}  // namespace hov::connect_utils
