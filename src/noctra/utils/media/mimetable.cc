#include "noctra/utils/media/mimetable.h"

#include <fstream>
#include <string>

#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/strings/strings.h"

namespace hov::media {

namespace {

// Types every installation knows, also where the system table is missing.
constexpr std::pair<std::string_view, std::string_view> kBuiltin[] = {
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".m4a", "audio/mp4"},
    {".md", "text/markdown; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mov", "video/quicktime"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

constexpr const char* kSystemTable = "/etc/mime.types";

using Table = absl::flat_hash_map<std::string, std::string>;

// Lines are "type ext1 ext2 ...", with "#" comments.
Table LoadSystemTable() {
  Table table;
  std::ifstream in(kSystemTable);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string_view> fields = strings::Fields(line);
    if (fields.size() <= 1 || fields[0].front() == '#') continue;
    for (size_t i = 1; i < fields.size(); ++i) {
      if (fields[i].front() == '#') break;
      std::string ext = ".";
      ext += strings::ToLowerASCII(fields[i]);
      table.insert_or_assign(std::move(ext), std::string(fields[0]));
    }
  }
  return table;
}

const Table& SystemTable() {
  static const Table* table = new Table(LoadSystemTable());
  return *table;
}

bool IsTokenChar(char c) {
  if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
    return false;
  }
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> TypeByExtension(std::string_view ext) {
  if (ext.empty()) return std::nullopt;
  const std::string lower = strings::ToLowerASCII(ext);
  const Table& system = SystemTable();
  if (auto it = system.find(lower); it != system.end()) return it->second;
  for (const auto& [e, type] : kBuiltin) {
    if (e == lower) return std::string(type);
  }
  return std::nullopt;
}

std::optional<std::string> MediaTypeWithoutParams(std::string_view mime) {
  std::string_view base = mime.substr(0, mime.find(';'));
  base = strings::TrimSpace(base);
  const size_t slash = base.find('/');
  if (slash == std::string_view::npos || !IsToken(base.substr(0, slash)) ||
      !IsToken(base.substr(slash + 1))) {
    return std::nullopt;
  }
  return strings::ToLowerASCII(base);
}

}  // namespace hov::media
