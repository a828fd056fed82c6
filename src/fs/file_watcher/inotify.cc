#include "fs/file_watcher/inotify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/errors/os_errors.h"
#include "base/sync/select.h"
#include "base/task/task.h"

namespace hov::file_watcher {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_DELETE | IN_DELETE_SELF |
                                IN_MOVED_FROM | IN_MOVE_SELF | IN_ATTRIB;
// Errors are for whoever cares to read them; a few are kept, the rest dropped.
constexpr size_t kErrorBuffer = 8;

HOV_SENTINEL_ERROR(ErrQueueOverflow, "inotify queue overflow");

}  // namespace

Result<std::unique_ptr<Notifier>> Notifier::New() {
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return NewSyscallError("inotify_init1", errno);
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int e = errno;
    close(fd);
    return NewSyscallError("eventfd", e);
  }
  std::unique_ptr<Notifier> n(new Notifier(fd, wake));
  Notifier* self = n.get();
  task::Go("inotify", [self] { self->ReadLoop(); });
  return n;
}

Notifier::Notifier(int inotify_fd, int wake_fd)
    : fd_(inotify_fd),
      wake_fd_(wake_fd),
      events_(Channel<OsEvent>::Make()),
      errors_(Channel<Error>::Make(kErrorBuffer)) {}

Notifier::~Notifier() { (void)Close(); }

Error Notifier::Add(std::string_view path) {
  std::string p(path);
  absl::MutexLock l(&mu_);
  if (closed_) return ErrClosed;
  int wd = inotify_add_watch(fd_, p.c_str(), kWatchMask);
  if (wd < 0) return NewPathError("inotify_add_watch", p, Errno(errno));
  // The kernel answers with the existing descriptor when the inode is watched already, also
  // under another name (a directory moved while watched): the watch now belongs to this name.
  auto old = by_wd_.find(wd);
  if (old != by_wd_.end() && old->second != p) by_path_.erase(old->second);
  by_wd_[wd] = p;
  by_path_[p] = Watch{wd, false};
  return Error();
}

Error Notifier::Remove(std::string_view path) {
  absl::MutexLock l(&mu_);
  auto it = by_path_.find(absl::string_view(path.data(), path.size()));
  if (it == by_path_.end()) return Error();
  Watch w = it->second;
  by_path_.erase(it);
  if (w.dropped) return Error();
  by_wd_.erase(w.wd);
  if (closed_) return Error();
  if (inotify_rm_watch(fd_, w.wd) < 0 && errno != EINVAL) {
    return NewPathError("inotify_rm_watch", std::string(path), Errno(errno));
  }
  return Error();
}

std::vector<std::string> Notifier::WatchList() const {
  absl::MutexLock l(&mu_);
  std::vector<std::string> out;
  out.reserve(by_path_.size());
  for (const auto& [p, w] : by_path_) out.push_back(p);
  return out;
}

Error Notifier::Close() {
  {
    absl::MutexLock l(&mu_);
    if (closed_) return Error();
    closed_ = true;
  }
  closing_.Fire();
  uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  reader_done_.Wait();
  close(fd_);
  close(wake_fd_);
  events_.Close();
  errors_.Close();
  return Error();
}

bool Notifier::Deliver(OsEvent ev) {
  return Select({OnSend(events_, std::move(ev)), OnRecv(closing_)}) == 0;
}

bool Notifier::Dispatch(int wd, uint32_t mask, std::string_view name) {
  if (mask & IN_Q_OVERFLOW) {
    Error err = ErrQueueOverflow;
    errors_.TrySend(err);
    return true;
  }
  std::string dir;
  {
    absl::MutexLock l(&mu_);
    auto it = by_wd_.find(wd);
    if (it == by_wd_.end()) return true;  // a watch removed since the kernel queued this
    dir = it->second;
    if (mask & IN_IGNORED) {
      // The kernel dropped the watch (its directory is gone). Keep the name listed so that
      // whoever unwatches the vanished tree still finds it.
      auto p = by_path_.find(dir);
      if (p != by_path_.end() && p->second.wd == wd) p->second.dropped = true;
      by_wd_.erase(it);
      return true;
    }
  }
  OsEvent ev;
  ev.name = name.empty() ? dir : dir + "/" + std::string(name);
  if (mask & (IN_CREATE | IN_MOVED_TO)) {
    ev.op = Op::kCreate;
  } else if (mask & IN_MODIFY) {
    ev.op = Op::kWrite;
  } else if (mask & (IN_DELETE | IN_DELETE_SELF)) {
    ev.op = Op::kRemove;
  } else if (mask & (IN_MOVED_FROM | IN_MOVE_SELF)) {
    ev.op = Op::kRename;
  } else if (mask & IN_ATTRIB) {
    ev.op = Op::kChmod;
  } else {
    return true;
  }
  return Deliver(std::move(ev));
}

void Notifier::ReadLoop() {
  alignas(inotify_event) char buf[64 * 1024];
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (!closing_.HasFired()) {
    int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      Error err = NewSyscallError("poll", errno);
      errors_.TrySend(err);
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      Error err = NewSyscallError("read", errno);
      errors_.TrySend(err);
      break;
    }
    bool go_on = true;
    for (char* p = buf; go_on && p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      std::string_view name = e->len > 0 ? std::string_view(e->name, strnlen(e->name, e->len))
                                         : std::string_view();
      go_on = Dispatch(e->wd, e->mask, name);
      p += sizeof(inotify_event) + e->len;
    }
    if (!go_on) break;
  }
  reader_done_.Fire();
}

}  // namespace hov::file_watcher
