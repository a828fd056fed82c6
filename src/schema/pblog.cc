#include "schema/pblog.h"

#include <string>

#include <google/protobuf/stubs/logging.h>

#include "base/log/log.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;

void Route(pb::LogLevel level, const char* filename, int line, const std::string& message) {
  // The record names the library's own source position, not this function.
  const log::internal::Site site{nullptr, filename, line};
  const auto args = log::internal::Args(message);
  switch (level) {
    case pb::LOGLEVEL_INFO:
      log::internal::Logf(site, log::Severity::kInfo, false, "%s", args);
      return;
    case pb::LOGLEVEL_WARNING:
      log::internal::Logf(site, log::Severity::kWarning, false, "%s", args);
      return;
    case pb::LOGLEVEL_ERROR:
      log::internal::Logf(site, log::Severity::kError, false, "%s", args);
      return;
    case pb::LOGLEVEL_FATAL:
      log::internal::Fatalf(site, "%s", args);
  }
  log::internal::Logf(site, log::Severity::kError, false, "%s", args);
}

// The handler that was in place before ours; the library's stderr writer by default.
pb::LogHandler* previous = nullptr;

}  // namespace

// The library documents SetLogHandler as not thread-safe: both are start-up and shutdown calls.
void InstallProtobufLogHandler() {
  pb::LogHandler* old = pb::SetLogHandler(&Route);
  if (old != &Route) previous = old;
}

void RemoveProtobufLogHandler() {
  // Null would silence the library, so only a handler we saw is put back.
  if (previous != nullptr) pb::SetLogHandler(previous);
}

}  // namespace hov::schema
