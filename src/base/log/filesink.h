// The file sink: one log file per severity (the INFO file holds every record, the WARNING file
// WARNING and above, ...), size-based rotation, headers, symbolic links and a background flush.
// It writes only once the initialisation mark is set, which this program's start-up never does;
// it is built and tested so that a front end that sets the mark gets working log files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/logsink/logsink.h"
#include "base/logsink/stderr_sink.h"

namespace hov::log {

// Names and limits used for log files; the process values are computed once, on first use (no
// host or user look-ups happen unless a file is actually created).
struct FileNaming {
  std::string program;  // base name of argument 0
  std::string host;     // short host name, "unknownhost"
  std::string user;     // login name with non-alphanumerics replaced by "_", "unknownuser"
  int pid = 0;
};
const FileNaming& ProcessFileNaming();

// "%s.%s.%s.log.%s.%04d%02d%02d-%02d%02d%02d.%d" and the link name "<program>.<SEVERITY>".
std::string LogFileName(const FileNaming& n, std::string_view tag, absl::Time t);

struct CreatedFile {
  int fd = -1;
  std::string path;
};

// Creates a log file for `tag` (a severity name) at time t, in `dir` when given, else in the
// first usable candidate directory ("log_dir", TEST_TMPDIR, TMPDIR, TMP, "/export/hda3/tmp",
// "/tmp"), with the "<program>.<tag>" link beside it and, when "log_link" is set, there too.
Result<CreatedFile> Create(std::string_view tag, absl::Time t, std::string_view dir = "");

// Candidate directories, computed once per process.
const std::vector<std::string>& LogDirs();
// Recomputes them (tests change the flags and environment between cases).
void ResetLogDirsForTesting();

class SyncBuffer;

class FileSink : public logsink::Text, public std::enable_shared_from_this<FileSink> {
 public:
  FileSink();
  ~FileSink() override;

  bool Enabled(const logsink::Meta& meta) override;
  std::pair<int, Error> Emit(const logsink::Meta& meta, std::string_view line) override;

  // Flushes every severity (buffered bytes, then durable sync outside the lock).
  Error Flush();
  // Flushes `threshold` and every higher severity.
  Error FlushFrom(logsink::Severity threshold);

  // Whether a flush can have work: true once the sink has created a file. Lock-free, so the exit
  // path can ask even while a writer holds the sink.
  bool HasFiles() const { return has_files_.load(std::memory_order_acquire); }

  // Paths written so far for a severity, oldest first.
  std::vector<std::string> Filenames(logsink::Severity sev);

  // Starts the background flush task (30 s ticks and requests from Emit). Idempotent; Emit
  // calls it when it creates the first file, so processes that never write a file never
  // start it. The task keeps only a weak reference and ends when the sink goes away.
  void StartFlushDaemon();

 private:
  friend class SyncBuffer;
  void RequestFlush(logsink::Severity sev);

  absl::Mutex mu_;
  std::unique_ptr<SyncBuffer> file_[logsink::kNumSeverities] ABSL_GUARDED_BY(mu_);

  // The flush queue: room for one pending request; a new request while one is pending is
  // dropped, so logging never waits on the flush task.
  absl::Mutex flush_mu_;
  bool flush_pending_ ABSL_GUARDED_BY(flush_mu_) = false;
  logsink::Severity flush_sev_ ABSL_GUARDED_BY(flush_mu_) = logsink::Severity::kInfo;
  std::atomic<bool> daemon_started_{false};
  std::atomic<bool> has_files_{false};
};

// The process-wide file sink (second in the sink list).
std::shared_ptr<FileSink> DefaultFileSink();

}  // namespace hov::log
