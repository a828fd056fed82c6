#include "utils/errorreport/errorreport.h"

#include <string>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "base/errors/connect_error.h"
#include "base/errors/panic.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "re2/re2.h"
#include "utils/errorreport/wrappers.h"

namespace hov::errorreport {
namespace {

using ::testing::HasSubstr;

// An error type of another module that exposes a (possibly absent) gRPC status.
class StatusErr : public ErrorNode, public GRPCStatusProvider {
 public:
  explicit StatusErr(std::optional<RPCStatus> s) : s_(std::move(s)) {}
  std::string Message() const override { return "status err"; }
  std::optional<RPCStatus> GRPCStatus() const override { return s_; }

 private:
  std::optional<RPCStatus> s_;
};

class TraceErr : public ErrorNode, public TraceIDProvider {
 public:
  TraceErr(std::string id, Error cause) : id_(std::move(id)), cause_(std::move(cause)) {}
  std::string Message() const override { return "trace"; }
  std::span<const Error> Causes() const override { return {&cause_, 1}; }
  std::string GetTraceID() const override { return id_; }

 private:
  std::string id_;
  Error cause_;
};

class TracesErr : public ErrorNode, public TraceIDsProvider {
 public:
  explicit TracesErr(Error cause) : cause_(std::move(cause)) {}
  std::string Message() const override { return "traces"; }
  std::span<const Error> Causes() const override { return {&cause_, 1}; }
  std::vector<std::string> GetTraceIDs() const override { return {"t2", "t3"}; }

 private:
  Error cause_;
};

TEST(ErrorCodeTest, WalksTheChainOutermostFirst) {
  const Error plain = New("boom");
  struct Case {
    const char* name;
    Error err;
    Code want;
  };
  const Case cases[] = {
      {"plain", plain, Code::kUnknown},
      {"wrapped deadline", Errorf("x: %w", DeadlineExceeded), Code::kDeadlineExceeded},
      {"canceled", Errorf("x: %w", Canceled), Code::kCanceled},
      {"connect code", WrapWithConnectCode(plain, Code::kInvalidArgument),
       Code::kInvalidArgument},
      {"outer code wins over inner cancel",
       WrapWithConnectCode(Errorf("x: %w", Canceled), Code::kInternal), Code::kInternal},
      {"connect error", Errorf("x: %w", NewConnectError(Code::kNotFound, "nf")),
       Code::kNotFound},
      {"absent grpc status", MakeError<StatusErr>(std::nullopt), Code::kOk},
      {"grpc status", MakeError<StatusErr>(RPCStatus{Code::kUnavailable, "u"}),
       Code::kUnavailable},
      {"through other layers", WrapWithUserMessage(WrapWithTags(WrapWithConnectCode(
                                   plain, Code::kPermissionDenied), {}), "m"),
       Code::kPermissionDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(GetErrorCode(c.err), c.want) << c.name;
  EXPECT_THROW((void)GetErrorCode(Error()), Panic);
}

TEST(UserMessageTest, CollectsUntilAsUserMessage) {
  const Error c = New("C");
  const Error chain = WrapWithUserMessage(
      WrapWithUserMessage(
          MakeError<AsUserMessage>(WrapWithUserMessage(c, "hidden")), "B"),
      "A");
  EXPECT_EQ(GetUserMessage(chain), "A: B: hidden: C");  // as-user takes the cause's full text
  EXPECT_EQ(GetUserMessage(WrapWithUserMessage(
                WrapWithUserMessage(MakeError<AsUserMessage>(c), "B"), "A")),
            "A: B: C");
  EXPECT_EQ(GetUserMessage(Errorf("x: %w", DeadlineExceeded)), "context deadline exceeded");
  EXPECT_EQ(GetUserMessage(Errorf("x: %w", Canceled)), "context canceled");
  EXPECT_EQ(GetUserMessage(New("plain")), "");
  EXPECT_EQ(WrapWithUserMessage(New("backend said 429"), "Quota exceeded").Message(),
            "Quota exceeded: backend said 429");
}

TEST(QueriesTest, SeverityTraceIDsEventIDsAndSegments) {
  const Error base = New("e");
  EXPECT_EQ(GetSeverity(base), "MEDIUM");
  EXPECT_EQ(GetSeverity(MakeError<WithSeverity>(MakeError<WithSeverity>(base, "LOW"), "HIGH")),
            "HIGH");

  const Error traced = MakeError<TraceErr>(
      "t1", MakeError<TracesErr>(MakeError<TraceErr>("", MakeError<TraceErr>("t1", base))));
  EXPECT_EQ(CollectTraceIDsFromError(traced),
            (std::vector<std::string>{"t1", "t2", "t3", "t1"}));

  EXPECT_FALSE(HasEventID(WrapWithEventID(base, std::nullopt)));
  EXPECT_TRUE(HasEventID(Errorf("x: %w", WrapWithEventID(base, "abc"))));
  EXPECT_EQ(WrapWithEventID(Error(), "abc"), Error());

  EXPECT_TRUE(ErrIsDevAccount(MakeError<WithUserSegment>(base, "internal", true)));
  EXPECT_FALSE(ErrIsDevAccount(MakeError<WithUserSegment>(base, "internal", false)));
}

TEST(FormatErrorIDTest, Table) {
  struct Case {
    const char* prefix;
    int64_t n;
    const char* suffix;
    const char* want;
  } cases[] = {
      {"t", 3, "0", "t-3"}, {"t", 3, "", "t-3"}, {"t", 3, "x", "t-3-x"}, {"", 3, "x", ""},
      {"c0ffee", 12, "3", "c0ffee-12-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatErrorID(c.prefix, c.n, c.suffix), c.want);
}

TEST(WrapTest, LocalErrorIDTagsAndDetails) {
  const Error e = New("e");
  EXPECT_EQ(WrapWithLocalErrorID(e, ""), e);
  EXPECT_EQ(WrapWithLocalErrorID(Error(), "id"), Error());
  const Error with_id = WrapWithLocalErrorID(e, "c0ffee-12");
  const WithTags* tags = As<WithTags>(with_id);
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->tags.at("error_id"), "c0ffee-12");
  ASSERT_NE(As<WithLocalErrorID>(with_id), nullptr);
  EXPECT_EQ(with_id.Message(), "e");

  const std::string odd[] = {"k"};
  const Error t = WrapWithTags(e, odd);
  ASSERT_NE(As<WithTags>(t), nullptr);
  EXPECT_TRUE(As<WithTags>(t)->tags.empty());

  const std::string pairs[] = {"b", "1", "a", "2", "b", "3"};
  const Error tagged = WrapWithTags(e, pairs);
  EXPECT_THAT(Verbose(tagged), HasSubstr("tags: map[a:2 b:3]"));
  EXPECT_THAT(Verbose(WrapWithConnectCode(e, Code::kInvalidArgument)),
              HasSubstr("connect code: invalid_argument"));
  EXPECT_THAT(Verbose(WrapWithEventID(e, std::nullopt)), HasSubstr("event id: <nil>"));

  const Error unredacted = UnredactError(New("secret-free text"));
  EXPECT_EQ(unredacted.Message(), "secret-free text: secret-free text");
}

TEST(WrapTest, VerboseFormNamesTheLayersAsReportsDo) {
  const Error err = WrapWithSha(WrapWithUserMessage(New("boom"), "try again"), "abc");
  const std::string verbose = Verbose(err);
  EXPECT_THAT(verbose, HasSubstr("*errorreport.withSha"));
  EXPECT_THAT(verbose, HasSubstr("*errorreport.withUserMessage"));
  EXPECT_EQ(strfmt::TypeName<WithSha>(), "errorreport.withSha");
}

TEST(DecoderTest, UsesOnlySafeDetailsAndDeclinesBadInput) {
  const Error cause = New("c");
  auto decode = [&](std::string_view type, std::vector<std::string> details) {
    errors::Decoder d = errors::FindDecoder(type);
    EXPECT_TRUE(d) << type;
    return d ? d(cause, errors::EncodedLayer{std::string(type), "", std::move(details), ""})
             : Error();
  };
  EXPECT_FALSE(decode("errorreport.withUserSegment", {"seg", "maybe"}));
  const Error seg = decode("errorreport.withUserSegment", {"seg", "false"});
  ASSERT_NE(As<WithUserSegment>(seg), nullptr);
  EXPECT_FALSE(As<WithUserSegment>(seg)->dev);
  EXPECT_EQ(As<WithUserSegment>(seg)->segment, "seg");
  EXPECT_FALSE(decode("errorreport.withConnectCode", {"no_such_code"}));
  EXPECT_EQ(GetErrorCode(decode("errorreport.withConnectCode", {"permission_denied"})),
            Code::kPermissionDenied);
  EXPECT_FALSE(decode("errorreport.withTags", {"k"}));
  EXPECT_FALSE(decode("errorreport.asUserMessage", {"x"}));
  EXPECT_FALSE(decode("errorreport.withSampleRate", {"fast"}));
  const Error rate = decode("errorreport.withSampleRate", {"1e-07"});
  ASSERT_NE(As<WithSampleRate>(rate), nullptr);
  EXPECT_EQ(As<WithSampleRate>(rate)->rate, 1e-07);
  EXPECT_EQ(As<WithSampleRate>(rate)->SafeDetails()[0], "1e-07");
  EXPECT_FALSE(HasEventID(decode("errorreport.withEventID", {})));
  EXPECT_TRUE(HasEventID(decode("errorreport.withEventID", {"abc"})));
  EXPECT_FALSE(errors::FindDecoder("errorreport.withLocalErrorID"));
}

// Collects what the installed reporter receives.
class ReportSink {
 public:
  ReportSink() {
    installed_ = ReplaceGlobalErrorReporter([this](const Context& ctx, const ErrorDetails& d) {
      // Errors reported while reporting are dropped.
      nested_ids_ok_ = !ReportErrorContext(ctx, New("nested")).has_value();
      absl::MutexLock l(&mu_);
      got_.push_back(d);
      return New("reporter failures are ignored");
    });
  }

  ErrorDetails Next() {
    absl::MutexLock l(&mu_);
    mu_.Await(absl::Condition(
        +[](std::vector<ErrorDetails>* v) { return !v->empty(); }, &got_));
    ErrorDetails d = got_.front();
    got_.erase(got_.begin());
    return d;
  }
  size_t Count() {
    absl::MutexLock l(&mu_);
    return got_.size();
  }
  bool nested_ids_ok() const { return nested_ids_ok_; }

 private:
  absl::Mutex mu_;
  std::vector<ErrorDetails> got_ ABSL_GUARDED_BY(mu_);
  std::atomic<bool> nested_ids_ok_{false};
  HookRestorer installed_;  // last: the reporter goes before what it writes to
};

TEST(ReportTest, EventIDsAndDetails) {
  ReportSink sink;
  const Context bg = Context::Background();

  auto id = ReportErrorContext(bg, WrapWithEventID(New("e"), "abc"));
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, "abc");
  ErrorDetails d = sink.Next();
  EXPECT_EQ(d.ID, "abc");
  EXPECT_EQ(d.Msg, "e");
  EXPECT_EQ(d.ErrorType, "");
  EXPECT_EQ(d.Severity, "MEDIUM");
  EXPECT_LE(d.Stacktrace.size(), kMaxStackBytes);
  EXPECT_FALSE(d.Stacktrace.empty());
  EXPECT_TRUE(sink.nested_ids_ok());

  id = ReportErrorContext(
      bg, WrapWithEventID(WrapWithLocalErrorID(MakeError<TraceErr>("tr", New("x")), "c0ffee-12"),
                          std::nullopt));
  EXPECT_EQ(id, "c0ffee-12");
  d = sink.Next();
  EXPECT_EQ(d.ID, "c0ffee-12");
  EXPECT_EQ(d.TraceIDs, std::vector<std::string>{"tr"});

  id = ReportError(MakeError<WithSeverity>(New("plain"), "HIGH"));
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(RE2::FullMatch(*id, "[0-9a-f]{32}")) << *id;
  EXPECT_EQ((*id)[12], '4');  // version 4
  d = sink.Next();
  EXPECT_EQ(d.ID, *id);
  EXPECT_EQ(d.Severity, "HIGH");
}

TEST(ReportTest, IgnorableAndSuppressedErrorsAreNotReported) {
  ReportSink sink;
  const Context bg = Context::Background();
  for (Code c : {Code::kCanceled, Code::kPermissionDenied, Code::kUnauthenticated}) {
    EXPECT_FALSE(ReportErrorContext(bg, WrapWithConnectCode(New("x"), c)).has_value());
  }
  EXPECT_FALSE(ReportErrorContext(bg, Errorf("op: %w", Canceled)).has_value());
  EXPECT_FALSE(ReportError(Errorf("op: %w", Canceled)).has_value());
  EXPECT_FALSE(ReportErrorContext(WithSuppressReporting(bg), New("x")).has_value());
  EXPECT_FALSE(ReportErrorContext(bg, Error()).has_value());
  EXPECT_TRUE(IsReportingSuppressed(WithSuppressReporting(bg)));
  EXPECT_FALSE(IsReportingSuppressed(bg));

  // The core goes by the chain's code, where the outer code wins: only this one is reported.
  const Error coded = WrapWithConnectCode(Errorf("op: %w", Canceled), Code::kInternal);
  EXPECT_FALSE(ReportErrorContext(bg, coded).has_value());
  EXPECT_TRUE(ReportErrorWithoutStackDepthContext(bg, coded).has_value());
  EXPECT_EQ(sink.Next().Msg, "op: context canceled");
  EXPECT_EQ(sink.Count(), 0u);
}

TEST(ReportTest, OnceGuardAndNoReporter) {
  ASSERT_EQ(GetGlobalErrorReporter(), nullptr);
  auto id = ReportError(New("nobody listens"));
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->size(), 32u);

  ReportSink sink;
  absl::once_flag once;
  ReportErrorOnce(once, New("first"));
  ReportErrorOnce(once, New("second"));
  ReportErrorOnceContext(Context::Background(), once, New("third"));
  EXPECT_EQ(sink.Next().Msg, "first");
  absl::once_flag other;
  ReportErrorOnceContext(Context::Background(), other, New("other"));
  EXPECT_EQ(sink.Next().Msg, "other");
  EXPECT_EQ(sink.Count(), 0u);
}

}  // namespace
}  // namespace hov::errorreport
