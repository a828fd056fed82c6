#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <thread>

#include "base/debugging/stack_text.h"
#include "base/debugging/stacktrace.h"
#include "base/debugging/symbolizer.h"
#include "base/debugging/thread_stacks.h"

namespace hov::debugging {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kThisFile[] = "src/base/debugging/stacktrace_test.cc";

// Known functions whose call lines the tests check. noinline keeps each a real frame; the
// inlined helper checks that inlined calls expand into frames of their own.
int g_capture_line = 0;
int g_inline_call_line = 0;

[[gnu::noinline]] std::vector<void*> CaptureHere() {
  g_capture_line = __LINE__ + 1;
  std::vector<void*> pcs = CapturePCs();
  asm volatile("" ::: "memory");  // keep the call from becoming a tail call
  return pcs;
}

[[gnu::always_inline]] inline std::vector<void*> InlinedCapture() {
  g_capture_line = __LINE__ + 1;
  std::vector<void*> pcs = CapturePCs();
  return pcs;
}

[[gnu::noinline]] std::vector<void*> OuterOfInlined() {
  g_inline_call_line = __LINE__ + 1;
  std::vector<void*> pcs = InlinedCapture();
  asm volatile("" ::: "memory");
  return pcs;
}

TEST(SymbolizeTest, KnownFunctionFileAndLine) {
  std::vector<void*> pcs = CaptureHere();
  ASSERT_GE(pcs.size(), 2u);
  std::vector<Frame> frames = SymbolizePCs(std::span<void* const>(pcs.data(), 2));
  ASSERT_GE(frames.size(), 2u);
  EXPECT_THAT(frames[0].function, HasSubstr("hov::debugging::(anonymous namespace)::CaptureHere"));
  EXPECT_EQ(frames[0].file, kThisFile);
  EXPECT_EQ(frames[0].line, g_capture_line);
  EXPECT_FALSE(frames[0].inlined);
  EXPECT_NE(frames[0].entry, 0u);
  EXPECT_LT(frames[0].pc - frames[0].entry, 4096u);
  EXPECT_THAT(frames[1].function, HasSubstr("KnownFunctionFileAndLine"));
}

TEST(SymbolizeTest, InlinedCallsBecomeFrames) {
  std::vector<void*> pcs = OuterOfInlined();
  ASSERT_FALSE(pcs.empty());
  std::vector<Frame> frames = SymbolizePCs(std::span<void* const>(pcs.data(), 1));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].inlined);
  EXPECT_THAT(frames[0].function, HasSubstr("InlinedCapture"));
  EXPECT_EQ(frames[0].line, g_capture_line);
  EXPECT_FALSE(frames[1].inlined);
  EXPECT_THAT(frames[1].function, HasSubstr("OuterOfInlined"));
  EXPECT_EQ(frames[1].file, kThisFile);
  EXPECT_EQ(frames[1].line, g_inline_call_line);
}

TEST(SymbolizeTest, UnknownAddressKeepsPc) {
  void* bogus = reinterpret_cast<void*>(0x10);
  std::vector<Frame> frames = SymbolizePCs(std::span<void* const>(&bogus, 1));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].function.empty());
  std::string text;
  AppendFramesText(frames, &text);
  EXPECT_EQ(text, "?\n\tpc=0x10\n");
}

std::vector<Frame> FakeSymbolizer(std::span<void* const> pcs) {
  return {Frame{.pc = 1, .function = "fake::Fn(int)", .file = "a/b.cc", .line = 7, .entry = 0}};
}

TEST(SymbolizeTest, ReplaceableSymbolizer) {
  std::string text;
  {
    HookRestorer fake = ReplaceSymbolizer(&FakeSymbolizer);
    text = CurrentStackText();
  }
  EXPECT_THAT(text, HasSubstr("fake::Fn(...)\n\ta/b.cc:7 +0x0\n"));
  EXPECT_THAT(CurrentStackText(), HasSubstr("ReplaceableSymbolizer"));
}

TEST(StackTextTest, HeaderThenCallerFrame) {
  int line = __LINE__ + 1;
  std::string text = CurrentStackText();
  std::string header = ThreadHeader(CurrentThreadId());
  ASSERT_THAT(text, StartsWith(header));
  EXPECT_THAT(header, testing::MatchesRegex("thread [0-9]+ \\[running\\]:\n"));
  std::string first = text.substr(header.size(), text.find('\n', text.find('\t')) + 1 -
                                                     header.size());
  EXPECT_THAT(first, testing::MatchesRegex(
                         ".*StackTextTest_HeaderThenCallerFrame_Test::TestBody\\(\\.\\.\\.\\)\n\t" +
                         std::string(kThisFile) + ":" + std::to_string(line) +
                         " \\+0x[0-9a-f]+\n"));
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(StackTextTest, CallerFrameAndThreads) {
  int line = __LINE__ + 1;
  Frame f = CallerFrame();
  EXPECT_EQ(f.file, kThisFile);
  EXPECT_EQ(f.line, line);

  int64_t other = 0;
  std::thread([&] { other = CurrentThreadId(); }).join();
  EXPECT_NE(other, CurrentThreadId());
}

TEST(StackTextTest, FunctionBaseName) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"main", "main"},
      {"hov::Foo(int, char const*)", "hov::Foo"},
      {"hov::A::B() const", "hov::A::B"},
      {"void hov::f<std::pair<int, int> >(int) &&", "hov::f<std::pair<int, int> >"},
      {"hov::(anonymous namespace)::G()", "hov::(anonymous namespace)::G"},
      {"hov::F()::{lambda(int)#1}::operator()(int) const", "hov::F()::{lambda(int)#1}::operator()"},
      {"bool hov::operator<(hov::X const&, hov::X const&)", "hov::operator<"},
      {"hov::X::operator->()", "hov::X::operator->"},
      {"operator new(unsigned long)", "operator new"},
  };
  for (const Case& c : cases) EXPECT_EQ(FunctionBaseName(c.in), c.want) << c.in;
}

std::string FakeAll() { return "all"; }

TEST(StackTextTest, AllThreadsProvider) {
  EXPECT_THAT(AllThreadsStackText(), HasSubstr("AllThreadsProvider"));
  HookRestorer fake = ReplaceAllThreadsStackProvider(&FakeAll);
  EXPECT_EQ(AllThreadsStackText(), "all");
}

}  // namespace
}  // namespace hov::debugging

namespace hov::debugging {
namespace {

std::atomic<bool> g_parked{false};
std::atomic<bool> g_release{false};

[[gnu::noinline]] void ParkedThreadBody() {
  g_parked = true;
  while (!g_release.load()) {
    asm volatile("pause" ::: "memory");
  }
  asm volatile("" ::: "memory");
}

TEST(ThreadStacksTest, OtherThreadsAppearInDump) {
  std::thread t(ParkedThreadBody);
  while (!g_parked) std::this_thread::yield();
  std::string dump = AllThreadsStackText();
  g_release = true;
  t.join();
  // The calling thread comes first, then the parked one with its own function.
  EXPECT_THAT(dump, StartsWith(ThreadHeader(CurrentThreadId()) +
                               "hov::debugging::(anonymous namespace)::ThreadStacksTest_"));
  EXPECT_THAT(dump, HasSubstr("ParkedThreadBody(...)\n\tsrc/base/debugging/stacktrace_test.cc:"));
  EXPECT_THAT(dump, HasSubstr("OtherThreadsAppearInDump"));
  EXPECT_GE(ListThreadIds().size(), 1u);
}

}  // namespace
}  // namespace hov::debugging
