#include "utils/compression/lz4.h"

#include <lz4frame.h>

#include "absl/strings/str_cat.h"

namespace hov::compression {

Result<std::string> CompressLZ4(std::string_view text) {
  std::string out(LZ4F_compressFrameBound(text.size(), nullptr), '\0');
  size_t n = LZ4F_compressFrame(out.data(), out.size(), text.data(), text.size(), nullptr);
  if (LZ4F_isError(n)) return New(absl::StrCat("lz4: ", LZ4F_getErrorName(n)));
  out.resize(n);
  return out;
}

}  // namespace hov::compression
