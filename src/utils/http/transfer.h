// One request on the wire, driven by the task that reads it (internal to the HTTP client).
//
// The easy handle sits in a multi handle of its own, and nothing moves unless the reader pumps
// it: awaiting the head pumps until the final response's header block is complete, a body Read
// pumps until a piece of the body arrived. Body bytes land in a bounded buffer; when it is full
// the transfer pauses (and TCP or HTTP/2 flow control holds the peer back) until the reader
// drains it. A context that is done, or Close from another task, wakes the multi handle at once.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "utils/http/client.h"

namespace hov::utils::http {

// The context a request runs under: the caller's, or a child bounded by the client's time-out
// (shared by every hop of a redirect chain and by the body).
struct RequestScope {
  Context caller;
  Context ctx;
  CancelFunc cancel;  // may be empty
  ~RequestScope() {
    if (cancel) cancel();
  }
};

struct TransferSpec {
  const Request* request = nullptr;
  std::string op;  // "Get", "Post", ... for error texts
  std::shared_ptr<const RequestScope> scope;
  std::shared_ptr<transport::Transport> transport;
  int64_t max_body_bytes = -1;
  std::string ca_file;
  bool builtin_roots = false;
};

class Transfer {
 public:
  // Body bytes buffered before the transfer pauses (one libcurl write may go past it).
  static constexpr size_t kBufferLimit = 64 * 1024;
  // The most bytes of response header lines accepted for one request.
  static constexpr size_t kMaxHeaderBytes = 1 << 20;

  // Prepares the request; nothing is sent before the first pump.
  static Result<std::unique_ptr<Transfer>> Start(const TransferSpec& spec);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Pumps until the final (non-1xx) response head arrived. The error is the cause only: the
  // caller puts the request's method and URL around it.
  Error AwaitHeaders();
  int status_code() const { return status_code_; }
  const std::string& proto() const { return proto_; }
  Header TakeHeader() { return std::move(header_); }
  int64_t content_length() const { return content_length_; }

  // The body side (see Body).
  Result<size_t> Read(std::span<char> p);
  Error Close();
  void LimitTo(int64_t max_bytes);

 private:
  struct Waker;
  explicit Transfer(const TransferSpec& spec);
  Error Setup(const TransferSpec& spec);

  // Drives the transfer until ready() holds or it ends. Fails only when the context is done or
  // the body was closed (the transfer is then over).
  template <class Ready>
  Error Pump(Ready ready) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Ends the transfer: the easy handle leaves the multi handle (its connection goes back to the
  // pool when the response was complete, and is closed otherwise).
  void Finish(Error failure) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  Error CurlFailure(CURLcode rc) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  Error ContextFailure() const;
  size_t Buffered() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return buf_.size() - pos_; }
  // The full error of a failed body read.
  Error BodyError(const Error& cause) const;
  Error TooLarge() const;
  void OnHeadComplete() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  static size_t OnHeader(char* data, size_t size, size_t n, void* self);
  static size_t OnBody(char* data, size_t size, size_t n, void* self);
  static size_t OnUpload(char* data, size_t size, size_t n, void* self);
  static int OnSeek(void* self, curl_off_t offset, int origin);

  const std::string op_;
  const std::string redacted_url_;
  const std::shared_ptr<const RequestScope> scope_;
  const std::shared_ptr<transport::Transport> transport_;
  const std::shared_ptr<Waker> waker_;
  std::function<bool()> stop_waking_;
  std::atomic<bool> closing_{false};

  absl::Mutex mu_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {0};
  std::string url_;  // kept alive for libcurl
  std::string dial_addr_;  // host:port of url_

  // The request body (the callbacks run on the pumping task, under mu_).
  std::string upload_;
  size_t upload_pos_ = 0;
  std::shared_ptr<io::Reader> upload_reader_;
  Error upload_err_;

  // The response head.
  bool head_done_ = false;
  bool decoded_ = false;  // libcurl decompresses the body
  int status_code_ = 0;
  std::string proto_;
  Header header_;
  size_t header_bytes_ = 0;
  bool header_too_big_ = false;
  int64_t content_length_ = -1;

  // The body: buf_[pos_..] waits for the reader.
  std::string buf_;
  size_t pos_ = 0;
  int64_t received_ = 0;  // bytes ever put into buf_
  int64_t cap_ = -1;      // received_ may not pass it; -1: no cap
  bool too_large_ = false;
  bool paused_ = false;

  bool finished_ = false;
  bool closed_ = false;
  Error failure_;  // why the body ended early; nil: it ended at EOF
};

}  // namespace hov::utils::http
