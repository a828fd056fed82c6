// Routes libprotobuf's own log messages (parse warnings, failed checks) into the program's
// logger, so they land in the same log file with the same prefix instead of raw stderr.
#pragma once

namespace hov::schema {

// Installs the route; call once from start-up, before any schema is used. A FATAL message of
// the library ends the program through the logger's fatal path.
void InstallProtobufLogHandler();

// Restores the library's default handler (writes to stderr).
void RemoveProtobufLogHandler();

}  // namespace hov::schema
