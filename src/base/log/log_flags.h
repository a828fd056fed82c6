// Storage of the logging flags. The flags are declared on the process-wide command-line set when
// the module starts; "logtostderr", "alsologtostderr" and "stderrthreshold" live with the
// standard-error sink (logsink::StderrFlags), "v" and "vmodule" with the verbosity state.
#pragma once

#include <string>

#include "base/flag/flag.h"

namespace hov::log {

struct LogFlags {
  flag::FlagVar<std::string> log_dir;
  flag::FlagVar<std::string> log_link;
  flag::FlagVar<int64_t> logbuflevel;
  flag::FlagVar<bool> version;
  flag::FlagVar<bool> disable_log_to_disk;
  flag::FlagVar<bool> silent_init;
  flag::FlagVar<bool> syslog_on_start;
};

LogFlags& Flags();

}  // namespace hov::log
