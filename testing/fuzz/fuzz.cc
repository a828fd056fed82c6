#include "testing/fuzz/fuzz.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "absl/time/clock.h"
#include "gtest/gtest.h"

namespace hov::testutil::fuzz {
namespace {

// The input being run, for the crash handler and the watchdog. Only the fuzzing thread writes
// it, between runs.
std::atomic<const std::string*> g_current{nullptr};
char g_crash_path[256];

// Writes the current input to g_crash_path; async-signal-safe.
void SaveCurrentInput() {
  const std::string* in = g_current.load(std::memory_order_acquire);
  if (in == nullptr || g_crash_path[0] == '\0') return;
  int fd = ::open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < in->size()) {
    ssize_t n = ::write(fd, in->data() + done, in->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  static const char kMsg[] = "\nfuzz: the input is saved in ";
  (void)!::write(2, kMsg, sizeof(kMsg) - 1);
  (void)!::write(2, g_crash_path, strlen(g_crash_path));
  (void)!::write(2, "\n", 1);
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[std::size(kCrashSignals)];

void OnCrash(int sig) {
  SaveCurrentInput();
  // Hand the signal to whoever handled it before (a sanitizer's reporter, or the default).
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  }
  ::raise(sig);
}

class CrashSaver {
 public:
  CrashSaver() {
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(g_crash_path, sizeof(g_crash_path), "%s/hov-fuzz-%d.input",
                  dir != nullptr && *dir != '\0' ? dir : "/tmp", static_cast<int>(::getpid()));
    struct sigaction sa = {};
    sa.sa_handler = OnCrash;
    sa.sa_flags = SA_NODEFER | SA_ONSTACK;
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
      ::sigaction(kCrashSignals[i], &sa, &g_previous[i]);
    }
  }
  ~CrashSaver() {
    for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
      ::sigaction(kCrashSignals[i], &g_previous[i], nullptr);
    }
    g_current.store(nullptr, std::memory_order_release);
  }
};

// Aborts the process when one input runs past the limit, after saving it: a hang cannot be
// interrupted from outside the target, and the runner's own time-out would lose the input.
class Watchdog {
 public:
  explicit Watchdog(absl::Duration limit) : limit_(limit), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Started() { started_.store(absl::ToUnixNanos(absl::Now()), std::memory_order_release); }
  void Finished() { started_.store(0, std::memory_order_release); }

 private:
  void Watch() {
    std::unique_lock<std::mutex> l(mu_);
    while (!stop_) {
      cv_.wait_for(l, std::chrono::milliseconds(100));
      int64_t start = started_.load(std::memory_order_acquire);
      if (start != 0 && absl::Now() - absl::FromUnixNanos(start) > limit_) {
        std::fprintf(stderr, "fuzz: one input ran longer than %s\n",
                     absl::FormatDuration(limit_).c_str());
        SaveCurrentInput();
        std::abort();
      }
    }
  }

  const absl::Duration limit_;
  std::atomic<int64_t> started_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

size_t Below(std::mt19937_64& rng, size_t n) { return n == 0 ? 0 : rng() % n; }

// A short random byte string, biased to ASCII punctuation and digits that parsers care about.
std::string RandomBytes(std::mt19937_64& rng, size_t n) {
  static constexpr std::string_view kInteresting =
      "{}[]()<>\"'`\\$;:,.|&!#*?/=-+_~%^@ \t\n\r\0" "0123456789abcxyzAZ";
  std::string out(n, '\0');
  for (char& c : out) {
    c = rng() % 4 == 0 ? static_cast<char>(rng() & 0xff) : kInteresting[Below(rng, kInteresting.size())];
  }
  return out;
}

}  // namespace

std::string Mutate(std::string_view input, std::mt19937_64& rng,
                   const std::vector<std::string>& seeds, const Options& options) {
  std::string out(input);
  const int edits = 1 + static_cast<int>(Below(rng, 4));
  for (int e = 0; e < edits; ++e) {
    switch (Below(rng, 9)) {
      case 0:  // flip a bit
        if (!out.empty()) out[Below(rng, out.size())] ^= static_cast<char>(1u << Below(rng, 8));
        break;
      case 1:  // set a byte
        if (!out.empty()) out[Below(rng, out.size())] = RandomBytes(rng, 1)[0];
        break;
      case 2:  // insert bytes
        out.insert(Below(rng, out.size() + 1), RandomBytes(rng, 1 + Below(rng, 8)));
        break;
      case 3: {  // delete a range
        if (out.empty()) break;
        size_t at = Below(rng, out.size());
        out.erase(at, 1 + Below(rng, std::min<size_t>(16, out.size() - at)));
        break;
      }
      case 4: {  // repeat a chunk many times: deep nesting, long runs
        if (out.empty()) break;
        size_t at = Below(rng, out.size());
        size_t len = 1 + Below(rng, std::min<size_t>(8, out.size() - at));
        std::string chunk = out.substr(at, len);
        size_t times = 1 + Below(rng, 1 + options.max_len / (4 * len));
        std::string run;
        run.reserve(chunk.size() * times);
        for (size_t i = 0; i < times; ++i) run += chunk;
        out.insert(at, run);
        break;
      }
      case 5: {  // splice with another seed
        if (seeds.empty()) break;
        const std::string& other = seeds[Below(rng, seeds.size())];
        size_t cut = Below(rng, out.size() + 1);
        size_t from = Below(rng, other.size() + 1);
        out = out.substr(0, cut) + other.substr(from);
        break;
      }
      case 6:    // insert a dictionary token
      case 7: {  // or many of them
        if (options.dictionary.empty()) break;
        const std::string& token = options.dictionary[Below(rng, options.dictionary.size())];
        size_t times = Below(rng, 2) == 0 ? 1 : 1 + Below(rng, 1 + options.max_len / (4 * std::max<size_t>(1, token.size())));
        std::string run;
        for (size_t i = 0; i < times; ++i) run += token;
        out.insert(Below(rng, out.size() + 1), run);
        break;
      }
      case 8:  // truncate
        out.resize(Below(rng, out.size() + 1));
        break;
    }
    if (out.size() > options.max_len) out.resize(options.max_len);
  }
  return out;
}

int64_t Run(const std::vector<std::string>& seeds, const std::function<void(std::string_view)>& target,
            Options options) {
  if (const char* env = std::getenv("HOV_FUZZ_SECONDS"); env != nullptr && *env != '\0') {
    options.budget = absl::Seconds(std::atof(env));
  }
  if (const char* env = std::getenv("HOV_FUZZ_SEED"); env != nullptr && *env != '\0') {
    options.seed = std::strtoull(env, nullptr, 10);
  }
  SCOPED_TRACE(testing::Message() << "fuzz seed " << options.seed);
  CrashSaver saver;
  Watchdog watchdog(options.per_input_limit);
  int64_t runs = 0;
  auto run_one = [&](const std::string& in) {
    g_current.store(&in, std::memory_order_release);
    watchdog.Started();
    try {
      target(in);
    } catch (const std::exception& e) {
      // A panic escaping the target is a fault like a crash: keep the input and stop.
      SaveCurrentInput();
      [&] { FAIL() << "the target threw on an input: " << e.what(); }();
    }
    watchdog.Finished();
    g_current.store(nullptr, std::memory_order_release);
    ++runs;
  };
  for (const std::string& s : seeds) run_one(s);
  std::mt19937_64 rng(options.seed);
  std::vector<std::string> pool = seeds;
  if (pool.empty()) pool.emplace_back();
  const absl::Time end = absl::Now() + options.budget;
  while (absl::Now() < end && !testing::Test::HasFatalFailure()) {
    std::string in = Mutate(pool[Below(rng, pool.size())], rng, pool, options);
    run_one(in);
    // Keep a few mutants as bases so edits accumulate.
    if (pool.size() < 64 + seeds.size()) pool.push_back(std::move(in));
    else pool[seeds.size() + Below(rng, 64)] = std::move(in);
  }
  return runs;
}

}  // namespace hov::testutil::fuzz
