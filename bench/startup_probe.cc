// Measuring tool of bench/startup_bench.sh: runs a command as a whole process many times and
// reports each run's wall time and peak memory, and the rate of the time-stamp counter that the
// dynamic linker's statistics count in.
//
//   hov_bench_startup_probe run <runs> <command> [args...]
//       one line per run: "<wall nanoseconds> <peak resident KiB>"; the command's standard
//       streams are the null device, and a run that fails ends the probe with its status.
//   hov_bench_startup_probe tsc-hz
//       time-stamp counter ticks per second, measured against the monotonic clock.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

int64_t NowNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int Run(long runs, char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  for (long i = 0; i < runs; ++i) {
    const int64_t start = NowNanos();
    pid_t pid;
    if (int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ); err != 0) {
      std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(err));
      return 1;
    }
    int status;
    rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
      std::perror("wait4");
      return 1;
    }
    const int64_t wall = NowNanos() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s did not exit 0 (wait status %d)\n", argv[0], status);
      return 1;
    }
    std::printf("%lld %ld\n", static_cast<long long>(wall), usage.ru_maxrss);
  }
  posix_spawn_file_actions_destroy(&actions);
  return 0;
}

int TscHz() {
  const int64_t start_ns = NowNanos();
  const uint64_t start_ticks = __rdtsc();
  usleep(200'000);
  const uint64_t ticks = __rdtsc() - start_ticks;
  const int64_t ns = NowNanos() - start_ns;
  std::printf("%.0f\n", static_cast<double>(ticks) * 1e9 / static_cast<double>(ns));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "tsc-hz") == 0) return TscHz();
  if (argc >= 4 && std::strcmp(argv[1], "run") == 0) {
    char* end;
    long runs = std::strtol(argv[2], &end, 10);
    if (*end == '\0' && runs > 0) return Run(runs, argv + 3);
  }
  std::fprintf(stderr, "usage: %s run <runs> <command> [args...] | tsc-hz\n", argv[0]);
  return 2;
}
