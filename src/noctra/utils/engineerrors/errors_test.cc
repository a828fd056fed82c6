#include "noctra/utils/engineerrors/errors.h"

#include <string>

#include "base/errors/connect_error.h"
#include "gmock/gmock.h"
#include "google/rpc/error_details.pb.h"
#include "gtest/gtest.h"
#include "noctra/utils/engineerrors/foreign_errors.h"
#include "noctra_pb/noctra.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {
namespace {

using ::testing::HasSubstr;

Error HTTP(int status, std::string body, std::optional<HTTPResponse> resp = std::nullopt) {
  HTTPErrorInfo e;
  e.StatusCode = status;
  e.Body = std::move(body);
  e.Response = std::move(resp);
  return NewHTTPError(std::move(e));
}

TEST(HTTPErrorTest, TextOfReplyBodies) {
  std::string long_body(499, 'x');
  long_body += "\xC3\xA9";  // a two-byte character straddling the 500-byte cut
  long_body += std::string(99, 'y');
  struct Case {
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {429, "", "request failed with empty body (code 429)"},
      {502, "<html><head><TITLE class=x>Bad  \n Gateway</title></head></html>",
       R"(request failed (code 502): HTML response "Bad Gateway")"},
      {502, "<html><title> &amp;&#33; </title>",
       R"(request failed (code 502): HTML response "&!")"},
      {502, "<html><body>no title</body></html>",
       "request failed (code 502): HTML response: <html><body>no title</body></html>"},
      {400, R"({"error":{"code":400,"message":"bad","status":"INVALID_ARGUMENT"}})",
       "INVALID_ARGUMENT (code 400): bad"},
      {400,
       R"({"error":{"code":400,"status":"INVALID_ARGUMENT","message":)"
       R"("{\"type\":\"error\",\"error\":{\"type\":\"invalid_request_error\",\"message\":\"too long\"}}"}})",
       "INVALID_ARGUMENT (code 400): invalid_request_error: too long"},
      {400, R"({"error":{"code":400,"message":"bad"}})", "request failed (code 400): bad"},
      {400, R"({"error":{}})", R"(request failed (code 400): {"error":{}})"},
      {500, "plain", "request failed (code 500): plain"},
      // Sniffed as HTML only with a tag-ending byte after the signature, comments included.
      {502, " <!-- x --><title>T</title>", R"(request failed (code 502): HTML response "T")"},
      {502, "<!--x--><title>T</title>", "request failed (code 502): <!--x--><title>T</title>"},
      {502, "<pre><title>T</title>", "request failed (code 502): <pre><title>T</title>"},
      {500, long_body, "request failed (code 500): " + std::string(499, 'x') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(HTTP(c.status, c.body).Message(), c.want) << c.body;
}

TEST(HTTPErrorTest, ContentTypeHeaderDecidesHTMLOverSniffing) {
  HTTPResponse resp{"502 Bad Gateway", 502, {{"Content-Type", {"text/plain"}}}};
  EXPECT_EQ(HTTP(502, "<title>T</title>", resp).Message(),
            "request failed (code 502): <title>T</title>");
  resp.Header["Content-Type"] = {"TEXT/HTML; charset=utf-8"};
  EXPECT_EQ(HTTP(502, "x <title>T</title>", resp).Message(),
            R"(request failed (code 502): HTML response "T")");
}

TEST(HTTPErrorTest, GRPCStatusCodes) {
  std::pair<int, Code> cases[] = {
      {400, Code::kInvalidArgument}, {401, Code::kUnauthenticated}, {402, Code::kResourceExhausted},
      {429, Code::kResourceExhausted}, {403, Code::kPermissionDenied}, {404, Code::kNotFound},
      {409, Code::kAborted},         {500, Code::kInternal},        {501, Code::kUnimplemented},
      {502, Code::kUnavailable},     {503, Code::kUnavailable},     {504, Code::kDeadlineExceeded},
      {408, Code::kUnknown}};
  for (auto [status, code] : cases) {
    auto st = As<GRPCStatusProvider>(HTTP(status, ""))->GRPCStatus();
    EXPECT_EQ(st->code, code) << status;
  }
}

std::string ErrorInfoBody(std::string reason, std::string metadata_json) {
  return R"({"error":{"code":429,"message":"slow down","status":"RESOURCE_EXHAUSTED","details":[)"
         R"({"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":")" +
         reason + R"(","metadata":)" + metadata_json + "}]}}";
}

TEST(HTTPErrorTest, DetailsCarryUIMessageErrorNumberAndFullReport) {
  HTTPResponse resp{"429 Too Many Requests", 429, {{"X-A", {"1", "2"}}}};
  HTTPErrorInfo e;
  e.StatusCode = 429;
  e.Body = ErrorInfoBody("OTHER", R"({"uiMessage":"true","error_number":"E42"})");
  e.Response = resp;
  e.quorvel_link = "http://log";
  e.TraceID = "abc";
  Error err = NewHTTPError(e);
  NoctraErrorDetails d = As<HTTPError>(err)->ToNoctraErrorDetails();
  EXPECT_EQ(d.user_error_message(), "slow down");
  EXPECT_EQ(d.user_error_number(), "E42");
  EXPECT_EQ(d.error_code(), 429u);
  EXPECT_EQ(d.short_error(), "RESOURCE_EXHAUSTED (code 429): slow down");
  EXPECT_EQ(d.quenby_link(), "http://log");
  ASSERT_EQ(d.rpc_error_details_size(), 1);
  EXPECT_THAT(d.rpc_error_details(0), HasSubstr("google.rpc.ErrorInfo"));
  EXPECT_THAT(d.full_error(), testing::StartsWith("HTTP 429 Too Many Requests\nQuorvel: http://log"
                                                  "\nTraceID: 0xabc\nHeaders: {\"X-A\":[\"1\",\"2\"]}"
                                                  "\n\n{\n  \"error\": {\n    \"code\": 429,"));
  // Through the generic conversion too, since the error provides its own details.
  EXPECT_EQ(GeneratorErrorToDetails(Errorf("call: %w", err)).user_error_number(), "E42");
}

TEST(HTTPErrorTest, BackendUserMessageByReason) {
  struct Case {
    std::string reason, want;
  } cases[] = {
      {"QUOTA_EXHAUSTED", "You have exhausted your quota on this model."},
      {"RATE_LIMIT_EXCEEDED",
       "Our servers are experiencing high traffic right now, please try again in a minute."},
      {"MODEL_CAPACITY_EXHAUSTED",
       "Our servers are experiencing high traffic right now, please try again in a minute."},
      {"VALIDATION_REQUIRED", "Verification Required"},
      {"INSUFFICIENT_Z9_CREDITS_BALANCE", "Your AI credits balance is too low to continue."},
      {"OTHER", "Agent execution terminated due to error."},
  };
  for (const Case& c : cases) {
    Error err = HTTP(429, ErrorInfoBody(c.reason, "{}"));
    EXPECT_EQ(As<HTTPError>(err)->ToNoctraErrorDetails().user_error_message(), c.want)
        << c.reason;
  }
}

TEST(ModelOutputErrorTest, TextAndDetails) {
  Error unknown = NewModelOutputErrorWithSubtype(New("no such tool"),
                                                 ModelOutputErrorSubtype::kUnknownTool);
  EXPECT_EQ(unknown.Message(), "model output error: invalid tool call error (unknown_tool) no such tool");
  Error bad = NewModelOutputErrorWithSubtype(New("no such tool"),
                                             ModelOutputErrorSubtype::kBadBehavior);
  EXPECT_EQ(bad.Message(), "model output error: no such tool");
  EXPECT_EQ(String(static_cast<ModelOutputErrorSubtype>(42)), "unspecified");

  auto call = std::make_shared<ChatToolCall>();
  call->set_id("c1");
  call->set_name("edit");
  Error with_call = NewModelOutputErrorWithSubtype(
      New("bad args"), ModelOutputErrorSubtype::kInvalidArgs, call,
      {WithModelErrorMessage("fix it"), WithShouldShowModel(false)});
  const auto* m = As<ModelOutputError>(with_call);
  EXPECT_FALSE(m->should_show_model_);
  NoctraErrorDetails d = m->ToNoctraErrorDetails();
  EXPECT_EQ(d.user_error_message(), "The model produced an invalid tool call.");
  EXPECT_EQ(d.details(), "{\n  \"id\": \"c1\",\n  \"name\": \"edit\"\n}");
  EXPECT_EQ(d.model_error_message(), "fix it");
  EXPECT_TRUE(d.is_benign());
  EXPECT_THAT(d.full_error(), HasSubstr("bad args"));

  Error parts = NewModelOutputError(
      New("x"), {WithUserMessage("Cannot edit"), WithUserErrorParts({ToFileUriErrorPart("file:///a")})});
  d = As<ModelOutputError>(parts)->ToNoctraErrorDetails();
  EXPECT_EQ(d.user_error_message(), "Cannot edit file:///a");
  EXPECT_EQ(d.structured_error_parts_size(), 2);
  EXPECT_EQ(NewModelOutputError(New("x")).Message(),
            "model output error: invalid tool call error (invalid_args) x");
}

TEST(UserFacingHandlerErrorTest, DetailsAndTimedOutValue) {
  Error cause = New("denied");
  Error err = NewUserFacingHandlerStructuredError(
      cause, {ToTextErrorPart("Cannot open"), ToCodeTextErrorPart("x.txt")}, {WithBenign()});
  EXPECT_EQ(err.Message(), "denied");
  EXPECT_TRUE(Is(err, cause));
  NoctraErrorDetails d = *StepErrorToDetails(Errorf("step: %w", err));
  EXPECT_EQ(d.user_error_message(), "Cannot open x.txt");
  EXPECT_TRUE(d.is_benign());
  EXPECT_EQ(d.short_error(), "denied");

  Error timed_out = UserInteractionTimedOutError();
  EXPECT_EQ(timed_out, UserInteractionTimedOutError());
  const auto* u = As<UserFacingHandlerError>(timed_out);
  EXPECT_EQ(u->user_error_message_, "User interaction timed out.");
  EXPECT_TRUE(u->is_benign_);

  EXPECT_FALSE(StepErrorToDetails(nullptr).has_value());
  d = *StepErrorToDetails(New("plain"));
  EXPECT_EQ(d.short_error(), "plain");
  EXPECT_TRUE(d.user_error_message().empty());
}

TEST(GeneratorErrorToDetailsTest, CodesAndUserMessages) {
  NoctraErrorDetails d = GeneratorErrorToDetails(New("something odd"));
  EXPECT_EQ(d.error_code(), 2u);
  EXPECT_EQ(d.user_error_message(), "Agent execution terminated due to error.");

  d = GeneratorErrorToDetails(
      MakeError<ModelAPIError>(503, "busy", "UNAVAILABLE", std::vector<nlohmann::json>{}));
  EXPECT_EQ(d.error_code(), 503u);

  Error connect = NewConnectError(Code::kPermissionDenied, "no");
  EXPECT_EQ(GeneratorErrorToDetails(connect).error_code(), 7u);

  d = GeneratorErrorToDetails(Errorf("auth: %w", ErrNotLoggedIn));
  EXPECT_EQ(d.error_code(), 16u);
  EXPECT_EQ(d.user_error_message(), "Authentication expired. Please log back in.");

  d = GeneratorErrorToDetails(New("read tcp: connection reset by peer"));
  EXPECT_EQ(d.user_error_message(),
            "There was a network issue connecting to the server, please try again.");
}

TEST(ErrorNumberTest, FromConnectAndGRPCDetails) {
  google::rpc::ErrorInfo info;
  (*info.mutable_metadata())["error_number"] = "N7";
  google::protobuf::Any any;
  any.PackFrom(info, "example.com/x");  // only the last segment of the type URL matters
  auto* c = new ConnectError(Code::kInternal, "boom");
  c->AddDetail(any);
  EXPECT_EQ(ErrorNumberOf(Errorf("x: %w", Error::Adopt(c))), "N7");

  google::rpc::Status st;
  st.set_code(14);
  st.add_details()->PackFrom(info);
  Error g = NewGRPCStatusError(st);
  EXPECT_EQ(ErrorNumberOf(g), "N7");
  Error handler = NewUserFacingHandlerError(g, "msg");
  EXPECT_EQ(As<UserFacingHandlerError>(handler)->ToNoctraErrorDetails().user_error_number(), "N7");
  EXPECT_EQ(ErrorNumberOf(New("none")), "");
}

TEST(DetailsHelpersTest, StatusFromErrorDetails) {
  struct Case {
    uint32_t code;
    std::string kind, name;
  } cases[] = {{0, "", ""},        {14, "grpc", "UNAVAILABLE"},       {1, "grpc", "CANCELLED"},
               {50, "grpc", "UNKNOWN"}, {429, "http", "RESOURCE_EXHAUSTED"},
               {408, "http", "DEADLINE_EXCEEDED"}, {499, "http", "CANCELLED"},
               {418, "http", "UNKNOWN"}};
  for (const Case& c : cases) {
    NoctraErrorDetails d;
    d.set_error_code(c.code);
    EXPECT_EQ(StatusFromErrorDetails(&d), std::make_pair(c.kind, c.name)) << c.code;
  }
  EXPECT_EQ(StatusFromErrorDetails(nullptr), std::make_pair(std::string(), std::string()));
}

TEST(DetailsHelpersTest, SpecialCasingOfFirstPartyErrors) {
  NoctraErrorDetails d;
  d.set_short_error(R"(invalid content-type: "text/html; charset=utf-8")");
  EXPECT_EQ(HandleSpecialCasingFor1pUserFacingError(&d)->user_error_message(),
            "Authentication issue: please check tovcred and reload the window.");

  d.Clear();
  d.set_user_error_message("Agent execution terminated due to error.");
  d.set_model_error_message("model said no");
  d.set_quenby_link("http://l");
  EXPECT_EQ(HandleSpecialCasingFor1pUserFacingError(&d)->user_error_message(),
            "model said no (http://l)");
  d.set_user_error_message("Keep me");
  EXPECT_EQ(HandleSpecialCasingFor1pUserFacingError(&d)->user_error_message(), "Keep me");
  EXPECT_FALSE(HandleSpecialCasingFor1pUserFacingError(nullptr).has_value());
}

TEST(DetailsHelpersTest, TerminalCredentialRejections) {
  struct Case {
    int status;
    std::string code;
    bool want;
  } cases[] = {{408, "", false}, {429, "", false}, {401, "", true},
               {500, "invalid_grant", true}, {500, "", false}};
  for (const Case& c : cases) {
    Error err = Errorf("refresh: %w", MakeError<TokenEndpointError>(c.status, c.code, ""));
    EXPECT_EQ(IsTerminalCredentialRejection(err), c.want) << c.status << c.code;
    EXPECT_EQ(IsUnauthenticatedError(err), c.want);
  }
  EXPECT_FALSE(IsTerminalCredentialRejection(nullptr));
}

TEST(DetailsHelpersTest, PrivacyHintWrapsTheCause) {
  Error cause = New("operation not permitted");
  Error err = WithMacOSPrivacyHint(cause, "open /x");
  EXPECT_EQ(err.Message(), "open /x: operation not permitted");
  EXPECT_TRUE(Is(err, cause));
}

}  // namespace
}  // namespace hov::noctra::utils
