#include "utils/http/transfer.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "base/cacerts/cacerts.h"
#include "utils/neterr/net_errors.h"
#include "utils/transport/transport.h"

namespace hov::utils::http {
namespace {

// How long one wait for the network may last before the pump looks again (libcurl shortens it
// to its own timers; a done context or Close wakes it at once).
constexpr int kPollMs = 1000;

std::string_view Trim(std::string_view s) {
  const absl::string_view t = absl::StripAsciiWhitespace(absl::string_view(s.data(), s.size()));
  return std::string_view(t.data(), t.size());
}

// The content codings libcurl decodes when asked to with an empty Accept-Encoding.
bool IsDecodedCoding(std::string value) {
  absl::AsciiStrToLower(&value);
  return value == "gzip" || value == "x-gzip" || value == "deflate" || value == "br" ||
         value == "zstd";
}

// The request error in the platform's shape, so IsNetworkError can read it.
Error NetworkCause(CURL* easy, CURLcode rc, const char* errbuf, const std::string& dialed) {
  const std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  char* ip = nullptr;
  long port = 0;
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
  // A connection that never came up has no peer address: name the one it dialed.
  const std::string addr = (ip != nullptr && *ip != '\0') ? Sprintf("%s:%d", ip, port) : dialed;
  long os_errno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
      return os_errno != 0
                 ? NewOpError("dial", "tcp", addr,
                              NewSyscallError("connect", static_cast<int>(os_errno)))
                 : NewOpError("dial", "tcp", addr, New(detail));
    case CURLE_COULDNT_RESOLVE_HOST:
      return NewOpError("dial", "tcp", "", New(detail));
    case CURLE_OPERATION_TIMEDOUT:
      return NewOpError("read", "tcp", addr, NewSyscallError("read", ETIMEDOUT));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: {
      const char* op = rc == CURLE_SEND_ERROR ? "write" : "read";
      return os_errno != 0 ? NewOpError(op, "tcp", addr,
                                        NewSyscallError(op, static_cast<int>(os_errno)))
                           : New(detail);
    }
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return ErrUnexpectedEOF;
    default:
      return New(detail);
  }
}

// The message of a size-cap failure; Is() matches ErrBodyTooLarge.
class BodyTooLargeError final : public ErrorNode {
 public:
  explicit BodyTooLargeError(int64_t limit) : limit_(limit) {}
  std::string Message() const override {
    return Sprintf("response body exceeds the limit of %d bytes", limit_);
  }
  bool Is(const ErrorNode& target) const override { return &target == ErrBodyTooLarge.node(); }

 private:
  int64_t limit_;
};

}  // namespace

// Wakes the multi handle from other tasks (a done context, Close). Outlives the transfer in
// the context's callback list, so it forgets the handle before the handle goes.
struct Transfer::Waker {
  absl::Mutex mu;
  CURLM* multi ABSL_GUARDED_BY(mu) = nullptr;

  void Wake() {
    absl::MutexLock lock(&mu);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
  void Forget() {
    absl::MutexLock lock(&mu);
    multi = nullptr;
  }
};

Transfer::Transfer(const TransferSpec& spec)
    : op_(spec.op),
      redacted_url_(RedactURL(spec.request->url)),
      scope_(spec.scope),
      transport_(spec.transport),
      waker_(std::make_shared<Waker>()) {}

Result<std::unique_ptr<Transfer>> Transfer::Start(const TransferSpec& spec) {
  std::unique_ptr<Transfer> t(new Transfer(spec));
  {
    absl::MutexLock lock(&t->mu_);
    HOV_RETURN_IF_ERROR(t->Setup(spec));
  }
  t->stop_waking_ = AfterFunc(t->scope_->ctx, [waker = t->waker_] { waker->Wake(); });
  return t;
}

Error Transfer::Setup(const TransferSpec& spec) {
  const Request& req = *spec.request;
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (multi_ == nullptr || easy_ == nullptr) return New("cannot start an HTTP request");
  transport_->Configure(easy_);
  {
    absl::MutexLock lock(&waker_->mu);
    waker_->multi = multi_;
  }
  // One transfer per multi handle, each driven by its own task: a connection shared through the
  // pool must not be multiplexed by two of them at once.
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));

  CURL* c = easy_;
  url_ = req.url;
  if (Result<URLParts> parts = ParseURL(url_); parts.ok()) {
    dial_addr_ = parts->host.find(':') != std::string::npos
                     ? "[" + parts->host + "]:" + parts->port
                     : parts->host + ":" + parts->port;
  }
  cap_ = spec.max_body_bytes;
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // the client follows them itself
  curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  if (!spec.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, spec.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  } else if (spec.builtin_roots) {
    const std::string_view pem = cacerts::RootsPEM();
    curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  // Compressed bodies are decoded unless the caller negotiates encodings itself.
  decoded_ = !req.header.Has("Accept-Encoding");
  if (decoded_) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

  const bool has_body = req.body_reader != nullptr || !req.body.empty();
  if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (has_body || req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Transfer::OnUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, this);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &Transfer::OnSeek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, this);
    if (req.body_reader != nullptr) {
      upload_reader_ = req.body_reader;
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(req.content_length));
    } else {
      upload_ = req.body;
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload_.size()));
    }
    if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  for (const Header::Field& f : req.header.fields()) {
    // "Name;" is how libcurl sends a field with an empty value ("Name:" would remove it).
    const std::string line = f.second.empty() ? f.first + ";" : f.first + ": " + f.second;
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }
  // libcurl's own defaults that a caller did not ask for stay off the wire.
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    if (!req.header.Has(name)) {
      header_list_ = curl_slist_append(header_list_, (std::string(name) + ":").c_str());
    }
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list_);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    return New("cannot start an HTTP request");
  }
  return Error();
}

Transfer::~Transfer() {
  if (stop_waking_) stop_waking_();
  waker_->Forget();
  absl::MutexLock lock(&mu_);
  if (easy_ != nullptr) {
    if (multi_ != nullptr) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(header_list_);
}

void Transfer::Finish(Error failure) {
  if (finished_) return;
  finished_ = true;
  failure_ = std::move(failure);
  if (easy_ != nullptr) {
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
}

Error Transfer::ContextFailure() const {
  if (Error err = scope_->caller.Err()) return err;
  return Errorf("%w (Client.Timeout exceeded while %s)", scope_->ctx.Err(),
                head_done_ ? "reading body" : "awaiting headers");
}

Error Transfer::TooLarge() const { return MakeError<BodyTooLargeError>(cap_); }

Error Transfer::CurlFailure(CURLcode rc) {
  if (upload_err_) return upload_err_;
  if (header_too_big_) {
    return Errorf("net/http: server response headers exceeded %d bytes; aborted",
                  kMaxHeaderBytes);
  }
  if (too_large_) return TooLarge();
  return NetworkCause(easy_, rc, errbuf_, dial_addr_);
}

template <class Ready>
Error Transfer::Pump(Ready ready) {
  while (!ready() && !finished_) {
    if (closing_.load()) {
      Finish(ErrBodyReadAfterClose);
      return ErrBodyReadAfterClose;
    }
    if (scope_->ctx.Err()) {
      Error err = ContextFailure();
      Finish(err);
      return err;
    }
    if (paused_ && Buffered() < kBufferLimit) {
      paused_ = false;
      // Held-back bytes may be delivered right here, and a failure to take them (the size cap)
      // is reported here only, not to the multi handle.
      if (const CURLcode rc = curl_easy_pause(easy_, CURLPAUSE_CONT); rc != CURLE_OK) {
        Finish(CurlFailure(rc));
        break;
      }
      continue;
    }
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) {
      Finish(Errorf("transfer: %s", curl_multi_strerror(mc)));
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy_) continue;
      const CURLcode rc = msg->data.result;
      Finish(rc == CURLE_OK ? Error() : CurlFailure(rc));
    }
    if (ready() || finished_) break;
    mc = curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    if (mc != CURLM_OK) Finish(Errorf("transfer: %s", curl_multi_strerror(mc)));
  }
  return Error();
}

Error Transfer::AwaitHeaders() {
  absl::MutexLock lock(&mu_);
  HOV_RETURN_IF_ERROR(Pump([this] { return head_done_; }));
  if (head_done_) return Error();
  if (failure_) return failure_;
  return New("malformed HTTP response: no header block");
}

void Transfer::OnHeadComplete() {
  head_done_ = true;
  int64_t n = -1;
  const std::vector<std::string> lengths = header_.Values("Content-Length");
  if (lengths.size() == 1 && absl::SimpleAtoi(lengths[0], &n) && n >= 0) content_length_ = n;
  const std::string coding = header_.Get("Content-Encoding");
  if (decoded_ && !coding.empty() && IsDecodedCoding(coding)) {
    // The caller sees the decoded body; these fields described the encoded one.
    header_.Del("Content-Encoding");
    header_.Del("Content-Length");
    content_length_ = -1;
  }
}

size_t Transfer::OnHeader(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t len = size * n;
  if (t->head_done_) return len;  // trailers
  t->header_bytes_ += len;
  if (t->header_bytes_ > kMaxHeaderBytes) {
    t->header_too_big_ = true;
    return 0;
  }
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response: the first, one after an interim 1xx.
    t->header_ = Header();
    const size_t sp = line.find(' ');
    t->proto_ = std::string(line.substr(0, sp));
    t->status_code_ = 0;
    if (sp != std::string_view::npos) {
      const std::string_view rest = Trim(line.substr(sp + 1));
      int code = 0;
      if (absl::SimpleAtoi(absl::string_view(rest.data(), std::min<size_t>(3, rest.size())),
                           &code)) {
        t->status_code_ = code;
      }
    }
  } else if (line.empty()) {
    if (t->status_code_ >= 200) t->OnHeadComplete();
  } else if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded continuation of the previous field.
    if (!t->header_.empty()) {
      std::string& value = t->header_.mutable_fields().back().second;
      value += " ";
      value += Trim(line);
    }
  } else {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      t->header_.Add(std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1))));
    }
  }
  return len;
}

size_t Transfer::OnBody(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t len = size * n;
  if (t->Buffered() >= kBufferLimit) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and offers them again
  }
  if (t->pos_ > 0 && t->pos_ >= t->buf_.size() / 2) {
    t->buf_.erase(0, t->pos_);
    t->pos_ = 0;
  }
  size_t take = len;
  if (t->cap_ >= 0 && t->received_ + static_cast<int64_t>(len) > t->cap_) {
    take = static_cast<size_t>(t->cap_ - t->received_);
    t->too_large_ = true;
  }
  t->buf_.append(data, take);
  t->received_ += static_cast<int64_t>(take);
  return t->too_large_ ? 0 : len;  // a short count ends the transfer
}

size_t Transfer::OnUpload(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t len = size * n;
  if (t->upload_reader_ == nullptr) {
    const size_t take = std::min(len, t->upload_.size() - t->upload_pos_);
    std::memcpy(data, t->upload_.data() + t->upload_pos_, take);
    t->upload_pos_ += take;
    return take;
  }
  Result<size_t> got = t->upload_reader_->Read(std::span<char>(data, len));
  if (got.ok()) return *got;
  if (got.error() == ErrEOF) return 0;
  t->upload_err_ = got.error();
  return CURL_READFUNC_ABORT;
}

int Transfer::OnSeek(void* self, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(self);
  // Only a body held in memory can be sent again (libcurl retries on a stale connection).
  if (t->upload_reader_ != nullptr || origin != SEEK_SET || offset < 0 ||
      static_cast<size_t>(offset) > t->upload_.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  t->upload_pos_ = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

Error Transfer::BodyError(const Error& cause) const {
  // Cancellation by the caller reads as the context's own error; the rest carries the request.
  if (cause == ErrBodyReadAfterClose || (cause && cause == scope_->caller.Err())) return cause;
  return NewURLError(op_, redacted_url_, cause);
}

Result<size_t> Transfer::Read(std::span<char> p) {
  absl::MutexLock lock(&mu_);
  if (closed_) return Error(ErrBodyReadAfterClose);
  if (p.empty()) return size_t{0};
  if (Buffered() == 0 && !finished_) {
    if (Error err = Pump([this] { return Buffered() > 0; })) return BodyError(err);
  }
  if (Buffered() > 0) {
    const size_t n = std::min(p.size(), Buffered());
    std::memcpy(p.data(), buf_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  if (failure_) return BodyError(failure_);
  return Error(ErrEOF);
}

void Transfer::LimitTo(int64_t max_bytes) {
  if (max_bytes < 0) return;
  absl::MutexLock lock(&mu_);
  const int64_t consumed = received_ - static_cast<int64_t>(Buffered());
  const int64_t limit = consumed + max_bytes;
  if (cap_ >= 0 && cap_ <= limit) return;
  cap_ = limit;
  if (received_ > cap_) {
    buf_.resize(buf_.size() - static_cast<size_t>(received_ - cap_));
    received_ = cap_;
    too_large_ = true;
    if (finished_) {
      failure_ = TooLarge();
    } else {
      Finish(TooLarge());
    }
  }
}

Error Transfer::Close() {
  closing_.store(true);
  waker_->Wake();
  absl::MutexLock lock(&mu_);
  closed_ = true;
  Finish(failure_);
  buf_.clear();
  pos_ = 0;
  return Error();
}

}  // namespace hov::utils::http
