#include "utils/neterr/download.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "utils/http/client.h"

namespace hov::utils {

Error DownloadFile(const Context& ctx, std::string_view path, std::string_view url) {
  Result<http::Response> resp =
      http::DefaultClient().Do(ctx, {.url = std::string(url), .max_body_bytes = -1});
  if (!resp.ok()) return resp.error();
  if (resp->status_code != 200) return ErrBadStatusCode;  // the response closes itself

  const std::string file(path);
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return NewPathError("open", file, Errno(errno));
  io::File out(fd, file);
  Result<int64_t> copied = io::Copy(out, resp->Body());
  (void)out.Close();  // close errors are ignored, as the copy decided
  return copied.error();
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
