#include <cerrno>

#include "base/errors/panic.h"
#include "base/flag/flag.h"
#include "gtest/gtest.h"
#include "util/task/errordetail.pb.h"
#include "util/task/fromerror.h"
#include "util/task/status.h"
#include "util/task/status.pb.h"

namespace hov::status {
namespace {

// A space with its own codes: 1 maps to NOT_FOUND, everything else to INTERNAL.
class TestSpace final : public Space {
 public:
  explicit TestSpace(std::string name) : name_(std::move(name)) {}
  Code CanonicalCode(const Status& s) const override {
    return s.code() == Code{1} ? Code::kNotFound : Code::kInternal;
  }
  std::string CodeText(Code code) const override {
    return code == Code{1} ? "missing" : std::string();
  }
  std::string Name() const override { return name_; }

 private:
  std::string name_;
};

const TestSpace& RegisteredTestSpace() {
  static const TestSpace& space = *[] {
    auto* s = new TestSpace("testspace");
    RegisterSpace(s);
    return s;
  }();
  return space;
}

TEST(StatusTest, TextFormsAndCanonicalCodes) {
  struct Case {
    Status s;
    std::string want_string;
    std::string want_short;
    Code want_canonical;
  };
  const Case cases[] = {
      {Status(), "OK", "OK", Code::kOk},
      {New(Code::kOk, "ignored"), "OK: ignored", "OK", Code::kOk},
      {New(Code::kNotFound, "x"), "generic::not_found: x", "generic::not_found", Code::kNotFound},
      {New(Code::kNotFound, ""), "generic::not_found", "generic::not_found", Code::kNotFound},
      {New(Code::kCanceled, "c"), "generic::cancelled: c", "generic::cancelled", Code::kCanceled},
      {New(Code{99}, "odd"), "generic::99: odd", "generic::99", Code::kUnknown},
      {New(Code::kDoNotUse, ""),
       "generic::do_not_use_reserved_for_future_expansion_use_default_in_switch_instead_",
       "generic::do_not_use_reserved_for_future_expansion_use_default_in_switch_instead_",
       Code::kDoNotUse},
      {Status(&RegisteredTestSpace(), Code{1}, "m"), "testspace::missing: m",
       "testspace::missing", Code::kNotFound},
      {Status(&RegisteredTestSpace(), Code{7}, ""), "testspace::7", "testspace::7",
       Code::kInternal},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.want_string);
    EXPECT_EQ(tc.s.String(), tc.want_string);
    EXPECT_EQ(tc.s.ShortString(), tc.want_short);
    EXPECT_EQ(tc.s.CanonicalCode(), tc.want_canonical);
  }
}

TEST(StatusTest, ErrorViewsShareTheStatusAndMatchCanonicalErrors) {
  EXPECT_FALSE(Status().Err());
  EXPECT_FALSE(New(Code::kOk, "").Err());

  Status s = New(Code::kNotFound, "gone");
  Error err = s.Err();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "generic::not_found: gone");
  const auto* statuser = As<Statuser>(err);
  ASSERT_NE(statuser, nullptr);
  EXPECT_EQ(statuser->GetStatus().identity(), s.identity());

  EXPECT_TRUE(Is(err, CanonicalErr(Code::kNotFound)));
  EXPECT_FALSE(Is(err, CanonicalErr(Code::kInternal)));
  EXPECT_FALSE(Is(err, hov::New("not found")));
  // Through wrapping, and for a foreign space by its canonical code.
  EXPECT_TRUE(Is(Errorf("ctx: %w", err), CanonicalErr(Code::kNotFound)));
  EXPECT_TRUE(Is(Status(&RegisteredTestSpace(), Code{1}, "").Err(),
                 CanonicalErr(Code::kNotFound)));

  // Two canonical errors of one code are the same error, also through wrapping.
  EXPECT_TRUE(Is(CanonicalErr(Code::kNotFound), CanonicalErr(Code::kNotFound)));
  EXPECT_TRUE(Is(Errorf("op: %w", CanonicalErr(Code::kAborted)), CanonicalErr(Code::kAborted)));
  EXPECT_FALSE(Is(CanonicalErr(Code::kNotFound), CanonicalErr(Code::kAborted)));
  EXPECT_FALSE(Is(CanonicalErr(Code::kNotFound), err));  // a status is more than its code

  Error canceled = CanonicalErr(Code::kCanceled);
  EXPECT_EQ(canceled.Message(), "canceled");
  EXPECT_EQ(As<Statuser>(canceled)->GetStatus().String(), "generic::cancelled: canceled");
  EXPECT_EQ(CanonicalErr(Code::kOk).Message(), "code 0");
  EXPECT_EQ(CanonicalErr(Code{42}).Message(), "code 42");

  Error deadline = New(Code::kDeadlineExceeded, "").Err();
  const auto* net = As<NetErrorish>(deadline);
  ASSERT_NE(net, nullptr);
  EXPECT_TRUE(net->Timeout());
  EXPECT_FALSE(net->Temporary());
  EXPECT_TRUE(As<NetErrorish>(CanonicalErr(Code::kUnavailable))->Temporary());
}

TEST(StatusTest, ProtoRoundTrips) {
  // OK with a message keeps only the message.
  util::StatusProto p = New(Code::kOk, "just text").Proto();
  EXPECT_FALSE(p.has_code());
  EXPECT_FALSE(p.has_space());
  EXPECT_FALSE(p.has_canonical_code());
  EXPECT_EQ(p.message(), "just text");
  EXPECT_TRUE(FromProto(&p).ok());
  EXPECT_TRUE(FromProto(&p).absent());
  EXPECT_TRUE(FromProto(nullptr).absent());
  // Code 0 is OK whatever else the message carries.
  util::StatusProto zero;
  zero.set_code(0);
  zero.set_space("testspace");
  zero.set_canonical_code(10);
  zero.set_message("ignored");
  EXPECT_TRUE(FromProto(&zero).absent());

  // Canonical status with payload.
  Status s = New(Code::kAborted, "stop");
  google::rpc::Status detail;
  detail.set_code(10);
  ASSERT_FALSE(s.SetExtension(util::errordetail::error_details_ext, detail));
  p = s.Proto();
  EXPECT_EQ(p.code(), 10);
  EXPECT_EQ(p.space(), "generic");
  EXPECT_FALSE(p.has_canonical_code());
  Status back = FromProto(&p);
  EXPECT_TRUE(Equal(s, back));
  EXPECT_EQ(back.space(), nullptr);

  // A registered foreign space keeps its space and explicit canonical code.
  Status f(&RegisteredTestSpace(), Code{7}, "boom");
  f.SetCanonicalCode(Code::kAborted);
  p = f.Proto();
  EXPECT_EQ(p.space(), "testspace");
  EXPECT_EQ(p.canonical_code(), 10);
  back = FromProto(&p);
  EXPECT_EQ(back.space(), &RegisteredTestSpace());
  EXPECT_EQ(back.CanonicalCode(), Code::kAborted);
  EXPECT_TRUE(Equal(f, back));

  // An unknown space becomes a canonical status that says so.
  util::StatusProto unknown;
  unknown.set_space("myspace");
  unknown.set_code(7);
  unknown.set_canonical_code(0);
  unknown.set_message("m");
  back = FromProto(&unknown);
  EXPECT_EQ(back.code(), Code::kUnknown);
  EXPECT_EQ(back.Msg(), "invalid status myspace::7: m");
  EXPECT_EQ(back.SpaceName(), "generic");
  unknown.set_canonical_code(9);
  EXPECT_EQ(FromProto(&unknown).code(), Code::kFailedPrecondition);
}

TEST(StatusTest, CanonicalEqualityAndPayload) {
  Status f(&RegisteredTestSpace(), Code{1}, "m");
  google::rpc::Status d;
  d.set_message("detail");
  ASSERT_FALSE(f.SetExtension(util::errordetail::error_details_ext, d));
  Status c = f.Canonical();
  EXPECT_EQ(c.space(), nullptr);
  EXPECT_EQ(c.code(), Code::kNotFound);
  EXPECT_EQ(c.Msg(), "m");
  // A deep copy: changing the original's payload leaves the canonical one alone.
  d.set_message("changed");
  ASSERT_FALSE(f.SetExtension(util::errordetail::error_details_ext, d));
  EXPECT_EQ(c.GetExtension(util::errordetail::error_details_ext)->message(), "detail");
  EXPECT_FALSE(Equal(f, c));
  EXPECT_FALSE(Equal(Status(&RegisteredTestSpace(), Code{1}, "m"), f));  // payloads differ
  EXPECT_TRUE(ShallowEqual(Status(&RegisteredTestSpace(), Code{1}, "other"), f));
  EXPECT_TRUE(Equal(Status(), New(Code::kOk, "")));

  // Canonical statuses are their own canonical form; SetCanonicalCode does nothing on them.
  Status g = New(Code::kInternal, "");
  EXPECT_EQ(g.Canonical().identity(), g.identity());
  g.SetCanonicalCode(Code::kAborted);
  EXPECT_EQ(g.CanonicalCode(), Code::kInternal);

  Status absent;
  EXPECT_TRUE(Is(absent.SetExtension(util::errordetail::error_details_ext, d), ErrNilStatus));
  EXPECT_FALSE(absent.HasExtension(util::errordetail::error_details_ext));
  auto missing = New(Code::kInternal, "").GetExtension(util::errordetail::error_details_ext);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(), "proto: missing extension");
  EXPECT_EQ(errordetail::Get(absent).error().Message(), "status: the current status is nil");
}

TEST(StatusTest, SaveStackTraceFlagAppendsTheStack) {
  EXPECT_EQ(New(Code::kInternal, "m").Msg(), "m");
  ASSERT_FALSE(flag::Set("util_status_save_stack_trace", "true"));
  std::string msg = New(Code::kInternal, "m").Msg();
  ASSERT_FALSE(flag::Set("util_status_save_stack_trace", "false"));
  EXPECT_EQ(msg.rfind("m\n== STACK ==\n", 0), 0u) << msg;
  EXPECT_NE(msg.find("status_test.cc"), std::string::npos) << msg;
}

TEST(StatusTest, DuplicateSpacePanics) {
  RegisteredTestSpace();
  const TestSpace dup("generic");
  try {
    RegisterSpace(&dup);
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(), "util/task/status: duplicate RegisterSpace: generic");
  }
  EXPECT_EQ(FindSpace("generic"), &CanonicalSpace());
  EXPECT_EQ(FindSpace("nope"), nullptr);
}

TEST(FromErrorTest, FindsCarriedStatuses) {
  auto [none, found_none] = FromError(Error());
  EXPECT_TRUE(found_none);
  EXPECT_TRUE(none.absent());

  Status quota = New(Code::kResourceExhausted, "quota");
  auto [own, found_own] = FromError(quota.Err());
  EXPECT_TRUE(found_own);
  EXPECT_EQ(own.identity(), quota.identity());

  Error wrapped = Errorf("calling backend: %w", quota.Err());
  auto [s, found] = FromError(wrapped);
  ASSERT_TRUE(found);
  EXPECT_EQ(s.code(), Code::kResourceExhausted);
  EXPECT_EQ(s.Msg(), "calling backend: generic::resource_exhausted: quota");
  EXPECT_NE(s.identity(), quota.identity());

  auto [ok_status, found_ok] = FromError(MakeError<StatusError>(New(Code::kOk, "")));
  EXPECT_FALSE(found_ok);
  EXPECT_FALSE(FromError(hov::New("plain")).second);
  EXPECT_FALSE(FromError(Errorf("w: %w", MakeError<StatusError>(New(Code::kOk, "")))).second);
}

TEST(FromErrorTest, ApproximateCanonicalCodeTable) {
  const std::pair<Error, Code> cases[] = {
      {Error(), Code::kOk},
      {hov::New("anything"), Code::kUnknown},
      {CanonicalErr(Code::kAborted), Code::kAborted},
      {Errorf("x: %w", New(Code::kResourceExhausted, "quota").Err()), Code::kResourceExhausted},
      {MakeError<StatusError>(New(Code::kOk, "")), Code::kOk},
      {ErrEOF, Code::kOutOfRange},
      {ErrUnexpectedEOF, Code::kFailedPrecondition},
      {ErrClosedPipe, Code::kFailedPrecondition},
      {ErrShortWrite, Code::kFailedPrecondition},
      {ErrInvalid, Code::kInvalidArgument},
      {Errorf("op: %w", Canceled), Code::kCanceled},
      {DeadlineExceeded, Code::kDeadlineExceeded},
      {NewPathError("open", "/x", Error()), Code::kOk},
      {NewPathError("open", "/x", ErrExist), Code::kAlreadyExists},
      {Errno(ENOTEMPTY), Code::kAlreadyExists},
      {NewPathError("open", "/x", Errno(ENOENT)), Code::kNotFound},
      {NewSyscallError("open", EACCES), Code::kPermissionDenied},
      {Errno(EPERM), Code::kPermissionDenied},
      {NewPathError("read", "/x", DeadlineExceeded), Code::kDeadlineExceeded},
      {NewNumError("ParseInt", "99999999999999999999", ErrRange), Code::kOutOfRange},
      {NewNumError("ParseInt", "x", ErrSyntax), Code::kInvalidArgument},
      {NewNumError("ParseInt", "1", hov::New("invalid base 99")), Code::kInvalidArgument},
      {NewNumError("ParseInt", "1", hov::New("invalid bit size 7")), Code::kInvalidArgument},
      {NewNumError("ParseInt", "1", hov::New("odd")), Code::kUnknown},
      // Depth first, the first decider wins: the file error before the status error.
      {Join({NewPathError("open", "/x", ErrNotExist), New(Code::kResourceExhausted, "").Err()}),
       Code::kNotFound},
      {Join({hov::New("unclassified"), CanonicalErr(Code::kDataLoss)}), Code::kDataLoss},
  };
  for (const auto& [err, want] : cases) {
    EXPECT_EQ(ApproximateCanonicalCode(err), want) << err.Message();
  }
}

TEST(FromErrorTest, RPCClientErrors) {
  // No status detail: a canonical status that keeps the RPC status in its payload.
  Error down = NewConnectError(Code::kUnavailable, "down");
  auto [s, found] = FromError(down);
  ASSERT_TRUE(found);
  EXPECT_EQ(s.code(), Code::kUnavailable);
  EXPECT_EQ(s.Msg(), "down");
  auto rpc = errordetail::Get(s);
  ASSERT_TRUE(rpc.ok()) << rpc.error().Message();
  EXPECT_EQ(rpc->code(), 14);
  EXPECT_EQ(rpc->message(), "down");
  EXPECT_EQ(ApproximateCanonicalCode(Errorf("call: %w", down)), Code::kUnavailable);

  // A stored status among the details wins.
  google::rpc::Status wire;
  wire.set_code(2);
  wire.set_message("outer");
  google::rpc::Status unrelated;
  wire.add_details()->PackFrom(unrelated);
  util::StatusProto inner;
  inner.set_space("generic");
  inner.set_code(5);
  inner.set_message("no such thing");
  wire.add_details()->PackFrom(inner);
  Status from = FromRPCStatus(wire);
  EXPECT_EQ(from.code(), Code::kNotFound);
  EXPECT_EQ(from.Msg(), "no such thing");
  EXPECT_FALSE(errordetail::Get(from).ok());
}

}  // namespace
}  // namespace hov::status
