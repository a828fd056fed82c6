#include "base/stackdump/stackdump.h"

#include <cstdio>

#include "absl/base/attributes.h"
#include "absl/base/call_once.h"
#include "base/debugging/stack_text.h"
#include "base/debugging/stacktrace.h"

namespace hov::stackdump {
namespace {

// Grows the address buffer until the whole stack fits, so deep stacks come back whole.
std::vector<void*> CaptureAll(int skip) {
  for (int depth = 256;; depth *= 2) {
    std::vector<void*> pcs = debugging::CapturePCs(skip + 1, depth);
    if (static_cast<int>(pcs.size()) < depth || depth >= (1 << 20)) return pcs;
  }
}

// The capture facility: the text of the stack starting at its caller.
ABSL_ATTRIBUTE_NOINLINE std::string CaptureText() {
  std::vector<void*> pcs = CaptureAll(1);
  std::string text = debugging::ThreadStackText(debugging::CurrentThreadId(), pcs);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return text;
}

// Whether captured texts contain the capture facility's own frame; computed once, on first use.
bool SelfFrame() {
  static const bool self = [] {
    std::string text = CaptureText();
    return text.find("stackdump::(anonymous namespace)::CaptureText") != std::string::npos;
  }();
  return self;
}

bool IsRuntimeFrame(const debugging::Frame& f) {
  std::string_view file = f.file;
  auto ends_with = [&](std::string_view s) {
    return file.size() >= s.size() && file.substr(file.size() - s.size()) == s;
  };
  if (ends_with("base/stackdump/stackdump.cc") ||
      (file.find("base/debugging/") != std::string_view::npos && !ends_with("_test.cc"))) {
    return true;
  }
  return f.function.rfind("__libc_start", 0) == 0 || f.function == "_start";
}

void AppendHex(uintptr_t v, std::string& out) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(v));
  out.append(buf, n);
}

}  // namespace

std::string PruneFrames(std::string_view text, int frames) {
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::string(text);
  std::string_view header = text.substr(0, nl + 1);
  std::string_view rest = text.substr(nl + 1);
  for (int i = 0; i < frames && !rest.empty(); ++i) {
    bool stop = false;
    for (int line = 0; line < 2; ++line) {
      if (rest.empty() || rest.front() == '\n') {
        stop = true;
        break;
      }
      size_t end = rest.find('\n');
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (stop) break;
  }
  std::string out;
  out.reserve(header.size() + rest.size());
  out.append(header);
  out.append(rest);
  return out;
}

ABSL_ATTRIBUTE_NOINLINE std::string CallerText(int skip) {
  std::string text = CaptureText();
  std::string out = PruneFrames(text, skip + 1 + (SelfFrame() ? 1 : 0));
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return out;
}

ABSL_ATTRIBUTE_NOINLINE std::vector<uintptr_t> CallerPC(int skip) {
  std::vector<void*> pcs = CaptureAll(skip + 1);
  std::vector<uintptr_t> out(pcs.size());
  for (size_t i = 0; i < pcs.size(); ++i) out[i] = reinterpret_cast<uintptr_t>(pcs[i]);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return out;
}

ABSL_ATTRIBUTE_NOINLINE ArgStack CallerWithArgs(int skip) {
  std::vector<void*> pcs = CaptureAll(skip + 1);
  ArgStack out;
  out.Text = debugging::ThreadStackText(debugging::CurrentThreadId(), pcs);
  out.PC.resize(pcs.size());
  for (size_t i = 0; i < pcs.size(); ++i) out.PC[i] = reinterpret_cast<uintptr_t>(pcs[i]);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return out;
}

std::string Stack::String() const {
  std::vector<void*> pcs(PC.size());
  for (size_t i = 0; i < PC.size(); ++i) pcs[i] = reinterpret_cast<void*>(PC[i]);
  std::vector<debugging::Frame> frames = debugging::SymbolizePCs(pcs);
  std::string out;
  // For an outlined function whose inlined callees were printed first, the offset is taken
  // from the address of the first of those frames (they share one return address).
  uintptr_t group_pc = 0;
  bool in_group = false;
  for (const debugging::Frame& f : frames) {
    if (!in_group) group_pc = f.pc;
    in_group = f.inlined;
    if (IsRuntimeFrame(f)) continue;
    if (f.function.empty()) {
      out.append("?\n\tpc=0x");
      AppendHex(f.pc, out);
      out.push_back('\n');
      continue;
    }
    out.append(debugging::FunctionBaseName(f.function));
    out.append(f.inlined ? "(...)\n\t" : "()\n\t");
    out.append(f.file.empty() ? std::string_view("?") : std::string_view(f.file));
    out.push_back(':');
    out.append(std::to_string(f.line));
    if (!f.inlined) {
      out.append(" +0x");
      AppendHex(f.entry != 0 && group_pc >= f.entry ? group_pc - f.entry : 0, out);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace hov::stackdump
