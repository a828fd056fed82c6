#include "noctra/utils/engineerrors/retry.h"

#include "base/errors/connect_error.h"
#include "google/rpc/error_details.pb.h"
#include "gtest/gtest.h"
#include "noctra/utils/engineerrors/errors.h"
#include "noctra/utils/engineerrors/foreign_errors.h"
#include "noctra/utils/engineerrors/provider.h"
#include "noctra_pb/noctra.pb.h"
#include "util/task/status.h"

namespace hov::noctra::utils {
namespace {

const std::string kDeadline =
    "Shorten your output to avoid hitting the context deadline timeout again. If you've failed "
    "multiple times, generate an even shorter output.";
const std::string kOverloaded =
    "The model API is currently overloaded and may experience intermittent errors.";
const std::string kInternal = "The model encountered an internal error.";
const std::string kUnreachable = "The model is currently unreachable.";
const std::string kStream =
    "The stream was interrupted. Please continue the task you were working on.";

Error HTTP(int status, std::string body, bool mid_stream = false,
           std::optional<HTTPResponse> resp = std::nullopt) {
  HTTPErrorInfo e;
  e.StatusCode = status;
  e.Body = std::move(body);
  e.is_mid_stream = mid_stream;
  e.Response = std::move(resp);
  return NewHTTPError(std::move(e));
}

std::string RetryInfoBody(int seconds) {
  return R"({"error":{"code":429,"message":"m","details":[{"@type":"type.googleapis.com/google.rpc.RetryInfo","retryDelay":")" +
         std::to_string(seconds) + R"(s"}]}})";
}

std::string ReasonBody(const std::string& reason) {
  return R"({"error":{"code":429,"message":"m","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":")" +
         reason + R"("}]}})";
}

class CapacityError final : public ErrorNode, public CapacityRetryDecider {
 public:
  CapacityError(Error cause, bool retry) : cause_(std::move(cause)), retry_(retry) {}
  std::string Message() const override { return cause_.Message(); }
  std::span<const Error> Causes() const override { return {&cause_, 1}; }
  bool ShouldRetryModelCapacityExhausted() const override { return retry_; }

 private:
  Error cause_;
  bool retry_;
};

TEST(IsRetryableAPIErrorTest, Decisions) {
  struct Case {
    std::string name;
    Error err;
    bool eval;
    bool retry;
    std::string msg;
    absl::Duration sleep = absl::ZeroDuration();
  };
  std::vector<nlohmann::json> rate_limited = {
      {{"reason", "RATE_LIMIT_EXCEEDED"}}, {{"retryDelay", "2s"}}};
  std::vector<nlohmann::json> quota_with_delay = {
      {{"reason", "QUOTA_EXHAUSTED"}}, {{"retryDelay", "2s"}}};
  HTTPResponse wait_long{"418 I'm a teapot", 418, {{"Retry-After", {"120"}}}};
  Case cases[] = {
      {"429 asks 31s", HTTP(429, RetryInfoBody(31)), false, false, kOverloaded},
      {"429 asks 30s", HTTP(429, RetryInfoBody(30)), false, true, kOverloaded, absl::Seconds(30)},
      {"402 hard quota", HTTP(402, ""), false, false, ""},
      {"429 daily limit", HTTP(429, "Quota exceeded per DAILY limit"), false, false, ""},
      {"429 plain", HTTP(429, "slow down"), false, true, kOverloaded},
      {"500 maps to internal", HTTP(500, ""), false, true, kInternal},
      {"500 in evaluation", HTTP(500, ""), true, false, ""},
      {"503", HTTP(503, ""), false, true, kUnreachable},
      {"408 through HTTP table", HTTP(408, ""), false, true, kDeadline},
      {"rpc 13", NewConnectError(Code::kInternal, "x"), false, true, kInternal},
      {"rpc 13 eval", NewConnectError(Code::kInternal, "x"), true, false, ""},
      {"rpc 8", NewConnectError(Code::kResourceExhausted, "x"), false, true, kOverloaded},
      {"rpc 3", NewConnectError(Code::kInvalidArgument, "x"), false, false, ""},
      {"connection reset", New("read: Connection Reset By Peer"), false, true, ""},
      {"eof", Errorf("stream: %w", ErrUnexpectedEOF), false, true, ""},
      {"deadline", Errorf("call: %w", DeadlineExceeded), false, true, kDeadline},
      {"prefill", New("PREFILL_QUEUE_OVERLOADED"), false, true,
       "The model backend had a brief, transient interruption and is retrying automatically. "
       "Continue exactly where you left off; do not mention this interruption in your response."},
      {"accelerator", New("ZRV_EXECUTE_ERROR at x"), false, true,
       "Transient ZRV execution error (retryable)"},
      {"api rate limit", MakeError<ModelAPIError>(429, "m", "RESOURCE_EXHAUSTED", rate_limited),
       false, true, kOverloaded, absl::Seconds(2)},
      {"api quota", MakeError<ModelAPIError>(429, "m", "", std::vector<nlohmann::json>{
                                                              {{"reason", "QUOTA_EXHAUSTED"}}}),
       false, false, ""},
      {"api 503", MakeError<ModelAPIError>(503, "m", "", std::vector<nlohmann::json>{}), false,
       true, kUnreachable},
      {"capacity without check", HTTP(503, ReasonBody("MODEL_CAPACITY_EXHAUSTED")), false, false,
       ""},
      {"capacity with check",
       MakeError<CapacityError>(HTTP(503, ReasonBody("MODEL_CAPACITY_EXHAUSTED")), true), false,
       true, ""},
      {"monetization", HTTP(403, ReasonBody("MONETIZATION_DENIED")), false, false, ""},
      {"body rate limit", HTTP(400, ReasonBody("RATE_LIMIT_EXCEEDED")), false, false, ""},
      // Decisions on an unknown code stand as made: no generic server delay is added.
      {"rate limit without delay",
       HTTP(418, ReasonBody("RATE_LIMIT_EXCEEDED"), false, wait_long), false, true, kOverloaded},
      {"api quota keeps no delay", MakeError<ModelAPIError>(429, "m", "", quota_with_delay),
       false, false, ""},
      {"mid-stream 418", HTTP(418, "", true), false, true, kStream},
      {"mid-stream marked",
       MarkMidStreamError(MakeError<ModelAPIError>(418, "m", "", std::vector<nlohmann::json>{})),
       false, true, kStream},
      {"incomplete envelope", New("incomplete envelope: unexpected EOF"), false, true, ""},
      {"unknown text", New("something"), false, false, ""},
      {"status 14", status::New(Code::kUnavailable, "down").Err(), false, true, kUnreachable},
  };
  for (const Case& c : cases) {
    ClassifyErrorResult r = IsRetryableAPIError(c.err, c.eval);
    EXPECT_EQ(r.is_retryable, c.retry) << c.name;
    EXPECT_EQ(r.model_guidance_message, c.msg) << c.name;
    EXPECT_EQ(r.minimum_sleep_duration, c.sleep) << c.name;
  }
}

TEST(RetryDelayTest, RetryAfterHeader) {
  const absl::Time now = absl::FromUnixSeconds(1700000000);  // Tue, 14 Nov 2023 22:13:20 GMT
  struct Case {
    std::string value;
    std::optional<absl::Duration> want;
  } cases[] = {
      {" 120 ", absl::Seconds(120)},
      {"0", absl::ZeroDuration()},
      {"-5", std::nullopt},
      {"Tue, 14 Nov 2023 22:14:20 GMT", absl::Seconds(60)},
      {"Tuesday, 14-Nov-23 22:13:30 GMT", absl::Seconds(10)},
      {"Tue Nov 14 22:13:25 2023", absl::Seconds(5)},
      {"Tue Nov  7 22:13:25 2023", std::nullopt},  // in the past
      {"Tue, 14 Nov 2023 22:00:00 GMT", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRetryAfter(c.value, now), c.want) << c.value;

  // The header counts only when the body has no retry information, and 120 s is too long.
  HTTPResponse resp{"429 Too Many Requests", 429, {{"Retry-After", {"120"}}}};
  Error err = HTTP(429, "x", false, resp);
  EXPECT_EQ(ExtractRetryDelayFromError(err, now), absl::Seconds(120));
  EXPECT_FALSE(IsRetryableAPIError(NewConnectError(Code::kResourceExhausted, "x"), false)
                   .minimum_sleep_duration > absl::ZeroDuration());
  EXPECT_EQ(ExtractRetryDelayFromError(HTTP(429, RetryInfoBody(3), false, resp), now),
            absl::Seconds(3));
}

TEST(RetryDelayTest, ConnectAndGRPCRetryInfo) {
  google::rpc::RetryInfo info;
  info.mutable_retry_delay()->set_seconds(4);
  auto* c = new ConnectError(Code::kUnavailable, "down");
  google::protobuf::Any any;
  any.PackFrom(info);
  c->AddDetail(any);
  EXPECT_EQ(ExtractRetryDelayFromError(Error::Adopt(c)), absl::Seconds(4));
  google::rpc::Status st;
  st.set_code(8);  // only resource exhaustion takes the server's delay
  st.add_details()->PackFrom(info);
  ClassifyErrorResult r = IsRetryableAPIError(NewGRPCStatusError(st), false);
  EXPECT_TRUE(r.is_retryable);
  EXPECT_EQ(r.minimum_sleep_duration, absl::Seconds(4));
  EXPECT_FALSE(ExtractRetryDelayFromError(New("x")).has_value());
}

TEST(RetryableFromErrorDetailsTest, Table) {
  auto details = [](uint32_t code, std::string user, std::string short_error) {
    brm::noctra_pb::NoctraErrorDetails d;
    d.set_error_code(code);
    d.set_user_error_message(user);
    d.set_short_error(short_error);
    return d;
  };
  struct Case {
    brm::noctra_pb::NoctraErrorDetails d;
    bool want;
  } cases[] = {
      {details(429, "", ""), true},
      {details(14, "", ""), true},
      {details(400, "", ""), false},
      {details(0, "You have exhausted your quota on this model.", ""), true},
      {details(0, "", "dial tcp: connection refused"), true},
      {details(0, "", "bad input"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(RetryableFromErrorDetails(&c.d), c.want) << c.d.ShortDebugString();
  EXPECT_FALSE(RetryableFromErrorDetails(nullptr));
}

TEST(ModelAPIMaxSleepTest, Table) {
  brm::noctra_pb::ModelAPIRetryConfig c;
  EXPECT_EQ(ModelAPIMaxSleep(c), absl::Seconds(240));
  c.set_max_sleep_duration_ms(0);
  EXPECT_EQ(ModelAPIMaxSleep(c), absl::Seconds(240));
  c.set_max_sleep_duration_ms(5000);
  EXPECT_EQ(ModelAPIMaxSleep(c), absl::Seconds(5));
  c.set_initial_sleep_duration_ms(9000);
  EXPECT_EQ(ModelAPIMaxSleep(c), absl::Seconds(9));
}

}  // namespace
}  // namespace hov::noctra::utils
