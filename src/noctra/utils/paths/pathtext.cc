#include "noctra/utils/paths/pathtext.h"

#include <algorithm>

#include "absl/strings/str_replace.h"
#include "fs/uri.h"

namespace hov::noctra::utils {
namespace {

std::string Slashes(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasVolume(std::string_view s) { return s.size() >= 2 && IsLetter(s[0]) && s[1] == ':'; }

// The volume alone ("C:") or the volume root ("C:/").
bool IsVolumeRoot(std::string_view s) {
  return HasVolume(s) && (s.size() == 2 || (s.size() == 3 && s[2] == '/'));
}

// The last element by plain slash rules.
std::string SlashBase(std::string_view s) {
  if (s.empty()) return ".";
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return "/";
  size_t i = s.rfind('/');
  if (i != std::string_view::npos) s.remove_prefix(i + 1);
  return std::string(s);
}

// The directory by plain slash rules: the text up to the last "/", cleaned.
std::string SlashDir(std::string_view s) {
  size_t i = s.rfind('/');
  std::string_view dir = i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
  return fs::CleanPath(dir);
}

}  // namespace

bool IsAbsPath(std::string_view text) {
  if (text.empty()) return false;
  std::string s = Slashes(text);
  if (s[0] == '/') return true;
  return HasVolume(s) && (s.size() == 2 || s[2] == '/');
}

std::string PathBase(std::string_view text) {
  if (text.empty()) return ".";
  std::string s = Slashes(text);
  while (s.size() >= 2 && s.back() == '/' && !(s.size() == 3 && HasVolume(s))) s.pop_back();
  if (IsVolumeRoot(s)) return s;
  return SlashBase(s);
}

std::string PathDir(std::string_view text) {
  if (text.empty()) return ".";
  std::string s = Slashes(text);
  if (HasVolume(s)) {
    std::string volume = s.substr(0, 2);
    if (IsVolumeRoot(s)) return volume + "/";
    std::string dir = SlashDir(std::string_view(s).substr(2));
    if (dir == "/" || dir == ".") return volume + "/";
    return volume + dir;
  }
  if (s.starts_with("//")) {
    std::string dir = SlashDir(std::string_view(s).substr(2));
    if (dir == "." || dir == "/") return s;
    return "//" + dir;
  }
  return SlashDir(s);
}

namespace {

// "/c:/x" is "c:/x": a volume behind the slash that a URI's path always starts with.
void FixVolume(std::string& s) {
  if (s.size() > 2 && s[0] == '/' && s[2] == ':' && IsLetter(s[1])) s.erase(0, 1);
}

}  // namespace

std::string URIToPath(std::string_view text) {
  if (text.size() < 7 || !text.starts_with("file://")) return Slashes(text);
  std::string uri(text);
  if (uri.starts_with("file://wsl%24/")) uri = "file://wsl$/" + uri.substr(14);
  absl::StrReplaceAll({{"%2B", "+"}}, &uri);
  Result<fs::ParsedURI> parsed = fs::ParseURI(uri);
  if (!parsed.ok()) {
    std::string s = uri.substr(7);
    FixVolume(s);
    return Slashes(s);
  }
  const std::string& host = parsed->host;
  std::string out;
  if (host.size() == 2 && HasVolume(host)) {
    out = host + parsed->path;
  } else if (!host.empty() && host != "localhost") {
    out = "//" + host + parsed->path;
  } else {
    out = parsed->path;
  }
  FixVolume(out);
  return Slashes(out);
}

std::string PathToURI(std::string_view text) {
  if (text.starts_with("file://")) return std::string(text);
  std::string s = Slashes(text);
  if (s.starts_with("//")) return "file:" + s;
  if (HasVolume(s)) return "file:///" + s;
  if (s.starts_with("/")) return "file://" + s;
  return "file:///" + s;
}

Result<fs::Path> PathFromURIOrAbs(std::string_view text, const fs::FileSystemPtr& fs) {
  if (fs == nullptr) return New("nil fileSystem");
  if (text.starts_with(fs->URISchemePrefix())) {
    return fs::PathFromURIStringAndFS(text, fs);
  }
  return fs::AbsolutePath(Slashes(text), fs);
}

}  // namespace hov::noctra::utils
