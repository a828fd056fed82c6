#include "base/toollog/toollog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "absl/time/clock.h"
#include "base/build/build.h"
#include "base/strfmt/strfmt.h"
#include "base/task/task.h"

namespace hov::toollog {
namespace {

// Deployment-specific values: the internal domains whose hosts have a local usage collector,
// its socket, and the tag of the syslog line.
constexpr std::string_view kInternalSuffixes[] = {".corp.internal", ".prod.internal"};
constexpr char kCollectorSocket[] = "/run/toollog/collector.sock";
constexpr std::string_view kSyslogTag = "hov-toollog: ";
constexpr char kLoggerName[] = "velmar";

std::string FullHostName() {
  char buf[256] = {0};
  if (gethostname(buf, sizeof(buf) - 1) != 0) return "";
  return buf;
}

// Writes everything with a one-second deadline; a short write is a failure.
Error WriteWithDeadline(int fd, std::string_view data) {
  const absl::Time deadline = absl::Now() + absl::Seconds(1);
  size_t done = 0;
  while (done < data.size()) {
    int left = static_cast<int>(absl::ToInt64Milliseconds(deadline - absl::Now()));
    if (left <= 0) break;
    struct pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, left) <= 0) break;
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done != data.size()) {
    return Errorf("wrote only %d out of %d", static_cast<int64_t>(done),
                  static_cast<int64_t>(data.size()));
  }
  return Error();
}

int Connect(int type, const char* path) {
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

Log Entry(std::vector<std::string> args) {
  Log l;
  l.host_name = FullHostName();
  l.Language = "c++";
  l.Argv = std::move(args);
  l.log_timestamp = absl::ToUnixSeconds(absl::Now());
  l.Uid = static_cast<int32_t>(getuid());
  l.LogPath = build::Stamped().Target;
  l.build_timestamp = build::TimeSeconds();
  l.Version = std::to_string(std::strtoll(build::Stamped().Changelist.c_str(), nullptr, 10));
  l.Os = "LINUX_OS";
  l.tool_type = "cmdline";
  const char* term = std::getenv("TERM_PROGRAM");
  l.term_program = term != nullptr ? term : "";
  return l;
}

std::string Message(const Log& l, bool with_args) {
  std::string out = Sprintf(
      "host_name: %q language: %q log_timestamp: %d uid: %d log_path: %q build_timestamp: %d "
      "version: %q logger: %q os: %s tool_type: %q",
      l.host_name, l.Language, l.log_timestamp, l.Uid, l.LogPath, l.build_timestamp, l.Version,
      std::string(kLoggerName), l.Os, l.tool_type);
  if (!l.Username.empty()) out += Sprintf(" username: %q", l.Username);
  if (!l.term_program.empty()) out += Sprintf(" term_program: %q", l.term_program);
  if (with_args && !l.Argv.empty()) {
    out += ' ';
    for (size_t i = 0; i < l.Argv.size(); ++i) {
      if (i > 0) out += ' ';
      out += Sprintf("argv: %q", l.Argv[i]);
    }
  }
  for (const MetaDataEntry& m : l.MetaData) {
    out += Sprintf(" meta_data < key: %q value: %q >", m.Key, m.Value);
  }
  return out;
}

bool ShouldLog(const Log& l, std::string_view base_dir, std::string* marker) {
  const uid_t uid = getuid();
  const std::string dir = Sprintf("%s/initvelmar_syslog_dir.%d", base_dir,
                                  static_cast<int64_t>(uid));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // A link, another user's directory or loose permissions could let someone else steer or
  // observe the marker: refuse them.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
      (st.st_mode & 07777) != 0700) {
    return false;
  }
  std::string name = l.LogPath;
  for (char& c : name) {
    if (c == '/' || c == '.') c = '_';
  }
  *marker = dir + "/" + name;
  if (::stat(marker->c_str(), &st) == 0) {
    absl::Time modified = absl::FromUnixSeconds(st.st_mtim.tv_sec);
    if (absl::Now() - modified < absl::Hours(24)) return false;
  }
  return true;
}

void SyslogOnStart(const Log& l, const Targets& t) {
  for (std::string_view suffix : kInternalSuffixes) {
    if (!EndsWith(l.host_name, suffix)) continue;
    int fd = Connect(SOCK_STREAM, t.collector.empty() ? kCollectorSocket : t.collector.c_str());
    if (fd >= 0) {
      Error err = WriteWithDeadline(fd, Message(l, true));
      ::close(fd);
      if (!err) return;
    }
    break;
  }
  std::string marker;
  if (!ShouldLog(l, t.base_dir, &marker)) return;
  int fd = -1;
  for (int type : {SOCK_DGRAM, SOCK_STREAM, SOCK_SEQPACKET}) {
    for (const std::string& path : t.syslog) {
      fd = Connect(type, path.c_str());
      if (fd >= 0) break;
    }
    if (fd >= 0) break;
  }
  if (fd >= 0) {
    std::string line = Sprintf("<%d>", 38) + std::string(kSyslogTag) + Message(l, false);
    (void)WriteWithDeadline(fd, line);
    ::close(fd);
  }
  int m = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m >= 0) ::close(m);
}

void Init(std::vector<std::string> args, bool syslog_on_start) {
  if (!syslog_on_start) return;
  Log l = Entry(std::move(args));
  task::Go("toollog", [l = std::move(l)] { SyslogOnStart(l); });
}

}  // namespace hov::toollog
