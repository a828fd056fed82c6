// The start-up usage record: a one-line description of the running tool that a start-up
// function sends to the system log at most once a day per tool and user. The function is
// registered for a process-initialisation routine this program does not have, so it never runs
// here; it is kept working for embeddings that do run it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"

namespace hov::toollog {

struct MetaDataEntry {
  std::string Key;
  std::string Value;
};

struct Log {
  std::string host_name;
  std::string Language;
  std::vector<std::string> Argv;
  int64_t log_timestamp = 0;
  int32_t Uid = 0;
  std::string Username;
  std::string LogPath;
  int64_t build_timestamp = 0;
  std::string Version;
  std::string Os;
  std::string tool_type;
  std::string term_program;
  std::vector<MetaDataEntry> MetaData;
};

// Fills a record for this process and these arguments.
Log Entry(std::vector<std::string> args);

// The record in protocol-buffer text form on one line, optionally with the arguments.
std::string Message(const Log& log, bool with_args);

// Whether the daily marker allows a syslog line now; creates the marker directory
// "<base>/initvelmar_syslog_dir.<uid>" (mode 0700) when missing and refuses one that is not a
// directory owned by this user with exactly mode 0700. `marker` receives the marker file path.
bool ShouldLog(const Log& log, std::string_view base_dir, std::string* marker);

// Where SyslogOnStart sends the record and keeps its marker.
struct Targets {
  std::string base_dir = "/tmp";
  std::vector<std::string> syslog = {"/dev/log", "/var/run/syslog"};
  std::string collector;  // empty: the deployment's collector socket
};

// Sends the record (collector, else the system log, at most daily). Never fails the caller.
void SyslogOnStart(const Log& log, const Targets& targets = Targets());

// The start-up function: with flag "syslog_on_start" set, sends the record on a task of its own.
void Init(std::vector<std::string> args, bool syslog_on_start);

}  // namespace hov::toollog
