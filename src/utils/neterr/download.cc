#include "utils/neterr/download.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "utils/neterr/net_errors.h"

namespace hov::utils {
namespace {

struct Sink {
  CURL* curl;
  std::string path;
  int fd = -1;
  long status = 0;
  bool bad_status = false;
  Error open_err;
  Error write_err;

  // Opens (or truncates) the file once the status is known to be 200.
  bool Open() {
    if (fd >= 0) return true;
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      open_err = NewPathError("open", path, Errno(errno));
      return false;
    }
    return true;
  }
};

size_t Write(char* data, size_t size, size_t nmemb, void* userp) {
  auto* s = static_cast<Sink*>(userp);
  const size_t n = size * nmemb;
  if (s->status == 0) curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &s->status);
  if (s->status != 200) {
    s->bad_status = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!s->Open()) return CURL_WRITEFUNC_ERROR;
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(s->fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      s->write_err = NewPathError("write", s->path, Errno(errno));
      return CURL_WRITEFUNC_ERROR;
    }
    done += static_cast<size_t>(w);
  }
  return n;
}

// The request error in the platform's shape, so IsNetworkError can read it.
Error RequestError(CURL* curl, CURLcode rc, const char* errbuf, std::string_view url) {
  std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  char* ip = nullptr;
  long port = 0;
  curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(curl, CURLINFO_PRIMARY_PORT, &port);
  std::string addr = (ip != nullptr && *ip != '\0') ? Sprintf("%s:%d", ip, port) : "";
  long os_errno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
  Error inner;
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
      inner = os_errno != 0 ? NewOpError("dial", "tcp", addr,
                                         NewSyscallError("connect", static_cast<int>(os_errno)))
                            : NewOpError("dial", "tcp", addr, New(detail));
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      inner = NewOpError("dial", "tcp", "", New(detail));
      break;
    case CURLE_OPERATION_TIMEDOUT:
      inner = NewOpError("read", "tcp", addr, NewSyscallError("read", ETIMEDOUT));
      break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      inner = os_errno != 0 ? NewOpError(rc == CURLE_SEND_ERROR ? "write" : "read", "tcp", addr,
                                         NewSyscallError(rc == CURLE_SEND_ERROR ? "write" : "read",
                                                         static_cast<int>(os_errno)))
                            : New(detail);
      break;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      inner = ErrUnexpectedEOF;
      break;
    default:
      inner = New(detail);
  }
  return NewURLError("Get", std::string(url), inner);
}

}  // namespace

Error DownloadFile(std::string_view path, std::string_view url) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return NewURLError("Get", std::string(url), New("cannot start an HTTP request"));
  const std::string url_text(url);
  char errbuf[CURL_ERROR_SIZE] = {0};
  Sink sink{curl.get(), std::string(path)};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
  // Only HTTP(S), redirects included: a URL from elsewhere must not reach
  // local files or other protocols the library happens to speak.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Write);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(curl.get());

  if (sink.status == 0) curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &sink.status);
  Error result;
  if (sink.bad_status || (rc == CURLE_OK && sink.status != 200)) {
    result = ErrBadStatusCode;
  } else if (sink.open_err) {
    result = sink.open_err;
  } else if (sink.write_err) {
    result = sink.write_err;
  } else if (rc != CURLE_OK) {
    // Before any body byte this is the request's failure; after, the copy's.
    result = RequestError(curl.get(), rc, errbuf, url);
  } else if (!sink.Open()) {  // an empty 200 body still makes the file
    result = sink.open_err;
  }
  if (sink.fd >= 0) close(sink.fd);  // close errors are ignored, as the copy decided
  return result;
}

std::string BytesToHumanReadable(int64_t n) {
  if (n < 1024) return Sprintf("%d B", n);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  int unit = 0;
  double div = 1024.0;
  while (unit < 3 && n >= static_cast<int64_t>(div * 1024.0)) {
    div *= 1024.0;
    ++unit;
  }
  return Sprintf("%.2f %s", static_cast<double>(n) / div, kUnits[unit]);
}

}  // namespace hov::utils
