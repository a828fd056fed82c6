#include "base/errors/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "base/errors/connect_error.h"
#include "base/hook/hook.h"
#include "base/errors/panic.h"

namespace hov {
namespace {

using ::testing::HasSubstr;

HOV_SENTINEL_ERROR(ErrTestSentinel, "test: sentinel");

class CodedError : public ErrorNode {
 public:
  explicit CodedError(int code) : code_(code) {}
  std::string Message() const override { return Sprintf("coded %d", code_); }
  int code() const { return code_; }
  // Any CodedError counts as the sentinel, like a custom Is method.
  bool Is(const ErrorNode& target) const override { return &target == ErrTestSentinel.node(); }

 private:
  int code_;
};

TEST(ErrorTest, HandleBasicsAndIdentity) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none, nullptr);
  Error a = New("boom");
  Error b = New("boom");
  EXPECT_TRUE(a);
  EXPECT_EQ(a.Message(), "boom");
  EXPECT_NE(a, b);  // equal texts, distinct errors
  Error a2 = a;
  EXPECT_EQ(a, a2);
  EXPECT_EQ(sizeof(Error), 8u);
  Error eof = ErrEOF;
  EXPECT_EQ(eof, ErrEOF);
  EXPECT_EQ(ErrEOF.Message(), "EOF");
  EXPECT_EQ(DeadlineExceeded.Message(), "context deadline exceeded");
  EXPECT_TRUE(IsTimeout(DeadlineExceeded));
  EXPECT_FALSE(IsTimeout(Canceled));
}

TEST(ErrorTest, ErrorfWrapsEachW) {
  Error inner = New("inner");
  Error none = Errorf("plain %d", 1);
  EXPECT_EQ(none.Message(), "plain 1");
  EXPECT_FALSE(Unwrap(none));

  Error one = Errorf("read %s: %w", "cfg", inner);
  EXPECT_EQ(one.Message(), "read cfg: inner");
  EXPECT_EQ(Unwrap(one), inner);
  ASSERT_EQ(one.node()->Causes().size(), 1u);

  Error two = Errorf("%w and %w", ErrEOF, inner);
  EXPECT_EQ(two.Message(), "EOF and inner");
  ASSERT_EQ(two.node()->Causes().size(), 2u);
  EXPECT_EQ(two.node()->Causes()[0], ErrEOF);
  EXPECT_EQ(two.node()->Causes()[1], inner);

  // A nil %w prints <nil> and adds no cause.
  Error with_nil = Errorf("x: %w", Error());
  EXPECT_EQ(with_nil.Message(), "x: %!w(<nil>)");
  EXPECT_TRUE(with_nil.node()->Causes().empty());
}

TEST(ErrorTest, IsAndAsWalkSingleAndMultiCauseChains) {
  Error coded = MakeError<CodedError>(7);
  Error path = NewPathError("open", "/x", Errno(ENOENT));
  Error chain = Errorf("top: %w", Errorf("mid: %w and %w", path, coded));
  Error joined = Join({New("first"), Errorf("ctx: %w", Canceled)});

  struct Case {
    const char* name;
    Error err;
    Error target;
    bool want;
  } cases[] = {
      {"identity through wrapping", Errorf("a: %w", Errorf("b: %w", ErrEOF)), ErrEOF, true},
      {"second cause of a multi-cause node", chain, ErrTestSentinel, true},
      {"errno mapped through PathError", chain, ErrNotExist, true},
      {"not present", chain, ErrEOF, false},
      {"inside a join", joined, Canceled, true},
      {"nil against nil", Error(), Error(), true},
      {"error against nil", chain, Error(), false},
      {"nil against error", Error(), ErrEOF, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Is(c.err, c.target), c.want) << c.name;

  const CodedError* ce = As<CodedError>(chain);
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->code(), 7);
  const PathError* pe = As<PathError>(chain);
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->Path, "/x");
  EXPECT_EQ(As<NumError>(chain), nullptr);
  // Capabilities: the first node offering it, in walk order (the errno before the deadline).
  Error both = Join({Errorf("%w", Errno(EAGAIN)), DeadlineExceeded});
  const NetErrorish* net = As<NetErrorish>(both);
  ASSERT_NE(net, nullptr);
  EXPECT_NE(dynamic_cast<const ErrnoError*>(net), nullptr);
}

TEST(ErrorTest, WalkIsPreOrderDepthFirst) {
  Error a = New("a"), b = New("b"), c = New("c");
  Error left = Errorf("L: %w %w", a, b);
  Error root = Errorf("R: %w %w", left, c);
  std::vector<std::string> seen;
  Walk(root, [&](const Error& e) {
    seen.push_back(e.Message());
    return true;
  });
  EXPECT_THAT(seen, ::testing::ElementsAre("R: L: a b c", "L: a b", "a", "b", "c"));
  seen.clear();
  Walk(root, [&](const Error& e) {
    seen.push_back(e.Message());
    return seen.size() < 2;
  });
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ErrorTest, JoinDropsNilsAndJoinsLines) {
  EXPECT_FALSE(Join({Error(), Error()}));
  EXPECT_FALSE(Join(std::span<const Error>()));
  Error j = Join({New("a"), Error(), New("b")});
  EXPECT_EQ(j.Message(), "a\nb");
  EXPECT_EQ(j.node()->Causes().size(), 2u);
}

TEST(ErrorTest, FormattingVerbs) {
  Error e = New("it \"broke\"");
  Error nil;
  EXPECT_EQ(Sprintf("%v|%s|%q|%x", e, e, e, New("hi")), "it \"broke\"|it \"broke\"|\"it \\\"broke\\\"\"|6869");
  EXPECT_EQ(Sprintf("%v|%10v|", nil, ErrEOF), "<nil>|       EOF|");
  EXPECT_EQ(Sprintf("%T|%T", nil, ErrEOF), "<nil>|*hov.SentinelError");
  EXPECT_EQ(Sprintf("%w", ErrEOF), "EOF");
}

TEST(ErrorTest, PlatformErrorTexts) {
  EXPECT_EQ(NewPathError("open", "/nope", Errno(ENOENT)).Message(),
            "open /nope: no such file or directory");
  EXPECT_EQ(NewNumError("ParseInt", "12a", ErrSyntax).Message(),
            "strconv.ParseInt: parsing \"12a\": invalid syntax");
  EXPECT_EQ(NewSyscallError("bind", EACCES).Message(), "bind: permission denied");
  EXPECT_FALSE(NewSyscallError("bind", 0));
  // The one-level helpers see through a top path error but not through further wrapping.
  Error pe = NewPathError("stat", "/x", Errno(ENOENT));
  EXPECT_TRUE(IsNotExist(pe));
  EXPECT_TRUE(IsNotExist(ErrNotExist));
  EXPECT_FALSE(IsNotExist(Errorf("wrapped: %w", pe)));
  EXPECT_TRUE(Is(Errorf("wrapped: %w", pe), ErrNotExist));
  EXPECT_TRUE(IsExist(Errno(ENOTEMPTY)));
  EXPECT_TRUE(IsPermission(Errno(EPERM)));
  EXPECT_FALSE(IsPermission(Errno(ENOENT)));
}

Error Inner() { return errors::Newf("inner failed: %d", 3); }

TEST(ErrorTest, StackLayersAndVerbose) {
  Error e = errors::Wrapf(Inner(), "loading %s", errors::Safe("cfg"));
  EXPECT_EQ(e.Message(), "loading cfg: inner failed: 3");
  ASSERT_NE(e.node()->Stack(), nullptr);
  const auto* sd = dynamic_cast<const errors::SafeDetailer*>(e.node());
  ASSERT_NE(sd, nullptr);
  EXPECT_THAT(std::vector<std::string>(sd->SafeDetails().begin(), sd->SafeDetails().end()),
              ::testing::ElementsAre("cfg"));

  std::string v = Sprintf("%+v", e);
  EXPECT_EQ(v, Verbose(e));
  EXPECT_THAT(v, HasSubstr("loading cfg: inner failed: 3\n(1) loading cfg\n"));
  EXPECT_THAT(v, HasSubstr("Wraps: (2) inner failed: 3\n"));
  EXPECT_THAT(v, HasSubstr("src/base/errors/errors_test.cc:"));
  EXPECT_THAT(v, HasSubstr("Error types:"));

  // WithStack keeps the message and is recognised as a layer with a stack.
  Error ws = errors::WithStack(ErrEOF);
  EXPECT_EQ(ws.Message(), "EOF");
  EXPECT_TRUE(Is(ws, ErrEOF));
  ASSERT_NE(ws.node()->Stack(), nullptr);
  EXPECT_FALSE(ws.node()->Stack()->empty());
  EXPECT_EQ(ws.node()->Stack()->location().line(), __LINE__ - 5);
  EXPECT_FALSE(errors::WithStack(Error()));
  EXPECT_FALSE(errors::Wrapf(Error(), "x"));
}

TEST(ErrorTest, DecoderRegistry) {
  errors::RegisterDecoder("test.layer", [](Error cause, const errors::EncodedLayer& l) {
    return Errorf("%s: %w", l.message_prefix, cause);
  });
  errors::Decoder d = errors::FindDecoder("test.layer");
  ASSERT_TRUE(d);
  EXPECT_EQ(d(ErrEOF, {"test.layer", "pre", {}, ""}).Message(), "pre: EOF");
  EXPECT_FALSE(errors::FindDecoder("missing"));
}

Result<int> Half(int x) {
  if (x % 2 != 0) return Errorf("odd: %d", x);
  return x / 2;
}

Result<int> Quarter(int x) {
  HOV_ASSIGN_OR_RETURN(int h, Half(x));
  HOV_ASSIGN_OR_RETURN(h, Half(h));
  return h;
}

Error Check(int x) {
  HOV_RETURN_IF_ERROR(Half(x));
  HOV_RETURN_IF_ERROR(x > 100 ? Error(ErrRange) : Error());
  return nullptr;
}

TEST(ResultTest, ValuesErrorsAndMacros) {
  Result<int> q = Quarter(8);
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(*q, 2);
  Result<int> bad = Quarter(6);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "odd: 3");
  EXPECT_FALSE(Check(4));
  EXPECT_EQ(Check(5).Message(), "odd: 5");
  EXPECT_EQ(Check(200), ErrRange);
  EXPECT_THROW((void)bad.value(), Panic);
  // A Result built from a nil error must not read as success.
  Result<std::string> from_nil = Error();
  EXPECT_FALSE(from_nil.ok());
  Result<std::string> s = std::string("abc");
  EXPECT_EQ(s->size(), 3u);
  EXPECT_EQ(Result<int>(ErrEOF).error(), ErrEOF);
}

TEST(PanicTest, CarriesValueAndStack) {
  try {
    PanicNow("send on closed channel");
    FAIL();
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(), "send on closed channel");
    EXPECT_STREQ(p.what(), "send on closed channel");
    EXPECT_FALSE(p.pcs().empty());
    EXPECT_THAT(p.StackText(), HasSubstr("(...)\n\t"));
  }
}

TEST(HookTest, RestorersPutThePreviousFunctionBackWhenTheyGo) {
  static Hook<int(int)> hook([](int x) { return x + 1; });
  EXPECT_EQ(hook(1), 2);
  {
    HookRestorer outer = hook.Replace([](int x) { return x * 10; });
    EXPECT_EQ(hook(2), 20);
    {
      HookRestorer inner = hook.Replace([](int x) { return -x; });
      EXPECT_EQ(hook(2), -2);
    }
    EXPECT_EQ(hook(2), 20);
    HookRestorer moved = std::move(outer);  // the moved-from restorer restores nothing
  }
  EXPECT_EQ(hook(2), 3);

  HookRestorer early = hook.Replace([](int x) { return x * 100; });
  early.Restore();
  EXPECT_EQ(hook(2), 3);
  {
    HookRestorer both = hook.Replace([](int x) { return x * 4; });
    both = hook.Replace([](int x) { return x * 5; });  // keeps what both must put back
    EXPECT_EQ(hook(2), 10);
  }
  EXPECT_EQ(hook(2), 3);
  hook.Replace([](int x) { return x * 1000; }).Keep();  // start-up installs stay
  EXPECT_EQ(hook(2), 2000);

  Hook<void()> empty;
  EXPECT_FALSE(empty.IsSet());
  empty();  // calling an unset hook does nothing
}

TEST(HookTest, ValuesReadAsZeroUntilSetAndComeBackWhenTheRestorerGoes) {
  static Hook<std::string> unset;
  EXPECT_EQ(unset.Get(), "");
  static Hook<int> value(7);
  {
    HookRestorer r = value.Replace(8);
    EXPECT_EQ(value.Get(), 8);
  }
  EXPECT_EQ(value.Get(), 7);
}

TEST(ConnectErrorTest, TextCodeAndCapability) {
  Error ce = NewConnectError(Code::kInvalidArgument, "bad name");
  EXPECT_EQ(ce.Message(), "invalid_argument: bad name");
  Error wrapped = Errorf("call: %w", ce);
  EXPECT_EQ(ConnectCodeOf(wrapped), Code::kInvalidArgument);
  EXPECT_EQ(ConnectCodeOf(New("x")), Code::kUnknown);
  EXPECT_EQ(ConnectCodeOf(Error()), Code::kOk);
  const GRPCStatusProvider* gs = As<GRPCStatusProvider>(wrapped);
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->GRPCStatus()->code, Code::kInvalidArgument);
  EXPECT_EQ(NewConnectError(static_cast<Code>(42), "").Message(), "code 42");
}

}  // namespace
}  // namespace hov
