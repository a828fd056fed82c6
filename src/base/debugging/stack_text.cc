#include "base/debugging/stack_text.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "base/debugging/thread_stacks.h"

namespace hov::debugging {
namespace {

constinit Hook<std::string()> g_all_threads;

void AppendHex(uintptr_t v, std::string* out) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(v));
  out->append(buf, n);
}

// Whether s[i], a '<' or '>', belongs to an operator name ("operator<", "operator<<=",
// "operator->", ...) rather than to a template argument list.
bool InOperatorName(std::string_view s, size_t i) {
  size_t j = i;
  while (j > 0 && std::string_view("<>=-").find(s[j - 1]) != std::string_view::npos) --j;
  return j >= 8 && s.substr(j - 8, 8) == "operator";
}

// +1 for a closing bracket, -1 for an opening one, 0 otherwise.
int BracketDelta(std::string_view s, size_t i) {
  char c = s[i];
  if ((c == '<' || c == '>') && InOperatorName(s, i)) return 0;
  if (c == ')' || c == '>' || c == ']' || c == '}') return 1;
  if (c == '(' || c == '<' || c == '[' || c == '{') return -1;
  return 0;
}

// Index of the bracket opening the group that closes at s[close], or npos.
size_t MatchingOpen(std::string_view s, size_t close) {
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    depth += BracketDelta(s, i);
    if (depth == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ThreadHeader(int64_t tid) {
  return "thread " + std::to_string(tid) + " [running]:\n";
}

std::string FunctionBaseName(std::string_view s) {
  // Trailing qualifiers of member functions.
  for (bool again = true; again;) {
    again = false;
    for (std::string_view q : {" const", " volatile", " &&", " &", " noexcept"}) {
      if (s.size() > q.size() && s.substr(s.size() - q.size()) == q) {
        s.remove_suffix(q.size());
        again = true;
      }
    }
  }
  if (!s.empty() && s.back() == ')') {
    size_t open = MatchingOpen(s, s.size() - 1);
    // "(anonymous namespace)" style groups are never at the end, so a trailing group is the
    // parameter list; an open bracket at 0 means it was not one.
    if (open != std::string_view::npos && open > 0) s = s.substr(0, open);
  }
  // A return type precedes template function names: drop everything up to the last space that
  // is outside brackets.
  int depth = 0;
  for (size_t i = s.size(); i-- > 0;) {
    depth += BracketDelta(s, i);
    if (s[i] == ' ' && depth == 0) {
      std::string_view head = s.substr(0, i);
      // Keep "operator new", "operator delete" and conversion operators whole.
      if (head.size() >= 8 && head.substr(head.size() - 8) == "operator") continue;
      s = s.substr(i + 1);
      break;
    }
  }
  return std::string(s);
}

void AppendFramesText(std::span<const Frame> frames, std::string* out) {
  for (const Frame& f : frames) {
    if (f.function.empty() && f.file.empty()) {
      out->append("?\n\tpc=0x");
      AppendHex(f.pc, out);
      out->push_back('\n');
      continue;
    }
    out->append(f.function.empty() ? std::string("?") : FunctionBaseName(f.function));
    out->append("(...)\n\t");
    out->append(f.file.empty() ? std::string_view("?") : std::string_view(f.file));
    out->push_back(':');
    out->append(std::to_string(f.line));
    if (!f.inlined) {
      out->append(" +0x");
      AppendHex(f.entry != 0 && f.pc >= f.entry ? f.pc - f.entry : 0, out);
    }
    out->push_back('\n');
  }
}

std::string ThreadStackText(int64_t tid, std::span<void* const> pcs) {
  std::string out = ThreadHeader(tid);
  std::vector<Frame> frames = SymbolizePCs(pcs);
  AppendFramesText(frames, &out);
  out.push_back('\n');
  return out;
}

[[gnu::noinline]] std::string CurrentStackText(int skip) {
  std::vector<void*> pcs = CapturePCs(skip + 1, 256);
  return ThreadStackText(CurrentThreadId(), pcs);
}

int64_t CurrentThreadId() {
  thread_local int64_t tid = static_cast<int64_t>(syscall(SYS_gettid));
  return tid;
}

HookRestorer ReplaceAllThreadsStackProvider(AllThreadsStackProvider fn) {
  return g_all_threads.Replace(std::move(fn));
}

[[gnu::noinline]] std::string AllThreadsStackText() {
  std::string out = g_all_threads.IsSet() ? g_all_threads() : DumpAllThreadStacks(1);
  asm volatile("" ::: "memory");  // keeps this frame (no tail call) so the skip above holds
  return out;
}

Frame CallerFrame(int skip) {
  void* pcs[1];
  int n = CapturePCsInto(pcs, skip + 1);
  if (n == 0) return {};
  std::vector<Frame> frames = SymbolizePCs(std::span<void* const>(pcs, 1));
  // The first frame is the innermost (possibly inlined) function at that address.
  return frames.empty() ? Frame{} : frames.front();
}

}  // namespace hov::debugging
