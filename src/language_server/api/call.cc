#include "language_server/api/call.h"

namespace hov::language_server {

std::string_view CallHeaders::RequestValue(std::string_view name) const {
  for (const auto& [k, v] : request_) {
    if (k == name) return v;
  }
  return {};
}

void CallHeaders::AddResponseHeader(std::string name, std::string value) {
  absl::MutexLock lock(&mu_);
  response_.emplace_back(std::move(name), std::move(value));
}

void CallHeaders::AddTrailer(std::string name, std::string value) {
  absl::MutexLock lock(&mu_);
  trailers_.emplace_back(std::move(name), std::move(value));
}

Headers CallHeaders::ResponseHeaders() const {
  absl::MutexLock lock(&mu_);
  return response_;
}

Headers CallHeaders::Trailers() const {
  absl::MutexLock lock(&mu_);
  return trailers_;
}

CallHeaders* CallHeadersOf(const Context& ctx) {
  const std::shared_ptr<CallHeaders>* h = ctx.Value(kCallHeadersKey);
  return h != nullptr ? h->get() : nullptr;
}

std::string_view MethodKindName(MethodKind kind) {
  switch (kind) {
    case MethodKind::kUnary:
      return "unary";
    case MethodKind::kServerStreaming:
      return "server_streaming";
    case MethodKind::kClientStreaming:
      return "client_streaming";
    case MethodKind::kBidiStreaming:
      return "bidi_streaming";
  }
  return "unknown";
}

}  // namespace hov::language_server
