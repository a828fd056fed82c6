#include "base/logsink/logsink.h"

#include <atomic>
#include <ctime>

#include "absl/base/call_once.h"
#include "absl/base/const_init.h"
#include "absl/synchronization/mutex.h"
#include "base/logsink/stderr_sink.h"
#include "base/strfmt/strfmt.h"

namespace hov::logsink {
namespace {

// The list is published through a raw pointer so that every record reads it with one atomic
// load and no reference-count traffic. Replaced lists are kept alive for the life of the
// process: replacements happen a handful of times (front ends at start), and a task that loaded
// the old pointer may still be walking it.
struct SinkListHolder {
  std::shared_ptr<const TextSinkList> list;
};

std::atomic<const SinkListHolder*> g_list{nullptr};
ABSL_CONST_INIT absl::Mutex g_list_mu(absl::kConstInit);
std::vector<const SinkListHolder*>* g_retired ABSL_GUARDED_BY(g_list_mu) = nullptr;

// The initial list holds the standard-error sink, so records written before anything else
// installs sinks are not lost.
const SinkListHolder* LoadList() {
  const SinkListHolder* h = g_list.load(std::memory_order_acquire);
  if (h != nullptr) return h;
  absl::MutexLock lock(&g_list_mu);
  h = g_list.load(std::memory_order_acquire);
  if (h == nullptr) {
    auto list = std::make_shared<TextSinkList>();
    list->push_back(DefaultStderrSink());
    h = new SinkListHolder{std::move(list)};
    g_list.store(h, std::memory_order_release);
  }
  return h;
}

std::shared_ptr<const TextSinkList> Swap(std::shared_ptr<const TextSinkList> next)
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(g_list_mu) {
  const SinkListHolder* old = g_list.load(std::memory_order_acquire);
  g_list.store(new SinkListHolder{std::move(next)}, std::memory_order_release);
  if (g_retired == nullptr) g_retired = new std::vector<const SinkListHolder*>();
  g_retired->push_back(old);
  return old->list;
}

// Fixed-width digit writers: the header is on every line and must not go through the general
// formatter.
inline char* Put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// Local-time breakdown of the last whole second seen by this thread; records arrive many per
// second, and the zone conversion is by far the most expensive part of the header.
struct CachedSecond {
  int64_t unix_seconds = INT64_MIN;
  char mmdd_hhmmss[13];  // "mmdd hh:mm:ss"
};
thread_local CachedSecond t_second;

void AppendTime(absl::Time t, std::string& out) {
  int64_t micros = absl::ToUnixMicros(t);
  int64_t secs = micros / 1000000;
  int64_t usec = micros % 1000000;
  if (usec < 0) {
    usec += 1000000;
    secs -= 1;
  }
  if (t_second.unix_seconds != secs) {
    time_t tt = static_cast<time_t>(secs);
    struct tm tm;
    localtime_r(&tt, &tm);
    char* p = t_second.mmdd_hhmmss;
    p = Put2(p, tm.tm_mon + 1);
    p = Put2(p, tm.tm_mday);
    *p++ = ' ';
    p = Put2(p, tm.tm_hour);
    *p++ = ':';
    p = Put2(p, tm.tm_min);
    *p++ = ':';
    Put2(p, tm.tm_sec);
    t_second.unix_seconds = secs;
  }
  out.append(t_second.mmdd_hhmmss, sizeof(t_second.mmdd_hhmmss));
  char frac[7];
  frac[0] = '.';
  for (int i = 6; i >= 1; --i) {
    frac[i] = static_cast<char>('0' + usec % 10);
    usec /= 10;
  }
  out.append(frac, sizeof(frac));
}

void AppendInt(int64_t v, int width, std::string& out) {
  char buf[24];
  char* end = buf + sizeof(buf);
  char* p = end;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (u == 0 && width == 0) *--p = '0';
  while (u != 0) {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  if (v < 0) *--p = '-';
  int len = static_cast<int>(end - p);
  if (len < width) out.append(width - len, ' ');
  out.append(p, len);
}

// Per-thread line buffer. A sink that logs from inside Emit re-enters Dispatch on the same
// thread; the nested call then uses a buffer of its own instead of clobbering the outer line.
struct LineBuffer {
  std::string text;
  bool busy = false;
};
thread_local LineBuffer t_line;

}  // namespace

std::shared_ptr<const TextSinkList> TextSinks() { return LoadList()->list; }

std::shared_ptr<const TextSinkList> ReplaceTextSinks(TextSinkList sinks) {
  LoadList();
  absl::MutexLock lock(&g_list_mu);
  return Swap(std::make_shared<const TextSinkList>(std::move(sinks)));
}

void AppendTextSink(std::shared_ptr<Text> sink) {
  LoadList();
  absl::MutexLock lock(&g_list_mu);
  auto next = std::make_shared<TextSinkList>(*g_list.load(std::memory_order_acquire)->list);
  next->push_back(std::move(sink));
  (void)Swap(std::move(next));
}

void AppendHeader(const Meta& meta, std::string& out) {
  out.push_back(SeverityLetter(meta.Severity));
  AppendTime(meta.Time, out);
  out.push_back(' ');
  // Zero is "no task id": seven spaces rather than a digit.
  AppendInt(meta.Thread, 7, out);
  out.push_back(' ');
  std::string_view file = meta.File;
  size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  out.append(file);
  out.push_back(':');
  AppendInt(meta.Line, 0, out);
  out.append("] ");
}

void FormatLine(const Meta& meta, absl::FunctionRef<void(std::string&)> message,
                std::string& out) {
  out.clear();
  AppendHeader(meta, out);
  message(out);
  if (out.size() > kMaxLineLength) out.resize(kMaxLineLength);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
}

std::pair<int, Error> Dispatch(Meta& meta, absl::FunctionRef<void(std::string&)> message) {
  meta.Depth++;
  const TextSinkList& sinks = *LoadList()->list;
  // Room for two enabled sinks without allocating: the usual list is one or two long.
  Text* inline_enabled[2];
  std::vector<Text*> more;
  size_t n = 0;
  for (const auto& s : sinks) {
    if (s == nullptr || !s->Enabled(meta)) continue;
    if (n < 2) {
      inline_enabled[n] = s.get();
    } else {
      if (more.empty()) more.assign(inline_enabled, inline_enabled + 2);
      more.push_back(s.get());
    }
    ++n;
  }
  if (n == 0) return {0, Error()};

  std::string local;
  std::string* buf = &local;
  bool owns_thread_buffer = false;
  if (!t_line.busy) {
    t_line.busy = true;
    owns_thread_buffer = true;
    buf = &t_line.text;
  }
  FormatLine(meta, message, *buf);
  std::string_view line = *buf;

  int count = 0;
  Error first;
  for (size_t i = 0; i < n; ++i) {
    Text* s = n <= 2 ? inline_enabled[i] : more[i];
    auto [c, err] = s->Emit(meta, line);
    if (c > count) count = c;
    if (err && !first) first = std::move(err);
  }
  if (owns_thread_buffer) {
    // Keep the buffer's capacity for the next record, but not a huge one from a rare long line.
    if (t_line.text.capacity() > 4 * (kMaxLineLength + 1)) std::string().swap(t_line.text);
    t_line.busy = false;
  }
  return {count, first};
}

std::pair<int, Error> PrintfV(Meta& meta, std::string_view format,
                              std::span<const FmtArg> args) {
  return Dispatch(meta, [&](std::string& out) { strfmt::AppendV(out, format, args); });
}

}  // namespace hov::logsink
