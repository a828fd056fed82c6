#include "fs/uri.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "fs/strings_internal.h"
#include "base/errors/panic.h"
#include "base/strfmt/type_name.h"
#include "base/strings/strings.h"
#include "base/utf8/utf8.h"
#include "fs/path.h"
#include "fs/symlink.h"
#include "utils/errorreport/errorreport.h"

namespace hov::fs {
namespace {

using errors::Safe;

// ---- Escaping (the URI rules of the standard URL library, path/host/fragment modes) ----

enum class Mode { kPath, kHost, kFragment, kUserPassword };

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ShouldEscape(unsigned char c, Mode mode) {
  if (IsAlnum(c)) return false;
  if (mode == Mode::kHost) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>':
      case '"':
        return false;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?':
    case '@':
      switch (mode) {
        case Mode::kPath:
          return c == '?';
        case Mode::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kFragment:
          return false;
        case Mode::kHost:
          return true;
      }
  }
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Mode mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (ShouldEscape(c, mode)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unescapes %XX; the failure reason (without the "parse" frame) on bad input.
Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || Unhex(s[i + 1]) < 0 || Unhex(s[i + 2]) < 0) {
        std::string_view bad = s.substr(i, 3);
        return errors::Newf("invalid URL escape %q", Safe(std::string(bad)));
      }
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return errors::Newf("invalid URL escape %q", Safe(std::string(s.substr(i, 3))));
      }
      out.push_back(static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2])));
      i += 3;
      continue;
    }
    if (mode == Mode::kHost && static_cast<unsigned char>(c) < 0x80 &&
        ShouldEscape(static_cast<unsigned char>(c), mode)) {
      return errors::Newf("invalid character %q in host name", Safe(std::string(1, c)));
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

bool ValidEncoded(std::string_view s, Mode mode) {
  for (unsigned char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        continue;
      default:
        if (ShouldEscape(c, mode)) return false;
    }
  }
  return true;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return errors::Newf("missing ']' in host");
    std::string_view colon_port = host.substr(i + 1);
    if (!ValidOptionalPort(colon_port)) {
      return errors::Newf("invalid port %q after host", Safe(std::string(colon_port)));
    }
  } else if (size_t i = host.rfind(':'); i != std::string_view::npos) {
    std::string_view colon_port = host.substr(i);
    if (!ValidOptionalPort(colon_port)) {
      return errors::Newf("invalid port %q after host", Safe(std::string(colon_port)));
    }
  }
  return Unescape(host, Mode::kHost);
}

// Splits "scheme:rest"; an empty scheme when the text has none.
Result<std::pair<std::string_view, std::string_view>> GetScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::pair{std::string_view(), raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return errors::Newf("missing protocol scheme");
      return std::pair{raw.substr(0, i), raw.substr(i + 1)};
    }
    return std::pair{std::string_view(), raw};
  }
  return std::pair{std::string_view(), raw};
}

Error ParseInto(std::string_view raw, ParsedURI& u) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return errors::Newf("net/url: invalid control character in URL");
  }
  if (raw == "*") {
    u.path = "*";
    return nullptr;
  }
  HOV_ASSIGN_OR_RETURN(auto scheme_rest, GetScheme(raw));
  u.scheme = strings::ToLowerASCII(scheme_rest.first);
  std::string_view rest = scheme_rest.second;
  if (internal::EndsWith(rest, "?") && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!internal::StartsWith(rest, "/")) {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return nullptr;
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return errors::Newf("first path segment in URL cannot contain colon");
    }
  }
  if ((!u.scheme.empty() || !internal::StartsWith(rest, "///")) && internal::StartsWith(rest, "//")) {
    std::string_view authority = rest.substr(2);
    rest = std::string_view();
    if (size_t i = authority.find('/'); i != std::string_view::npos) {
      rest = authority.substr(i);
      authority = authority.substr(0, i);
    }
    std::string_view host = authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.has_user = true;
      u.user = std::string(authority.substr(0, at));
      for (unsigned char c : u.user) {
        if (!IsAlnum(c) && std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string::npos) {
          return errors::Newf("net/url: invalid userinfo");
        }
      }
      host = authority.substr(at + 1);
    }
    HOV_ASSIGN_OR_RETURN(u.host, ParseHost(host));
  } else if (!u.scheme.empty() && internal::StartsWith(rest, "/")) {
    u.omit_host = true;
  }
  HOV_ASSIGN_OR_RETURN(u.path, Unescape(rest, Mode::kPath));
  if (Escape(u.path, Mode::kPath) != rest) u.raw_path = std::string(rest);
  return nullptr;
}

std::string CleanNoEscape(std::string_view s) {
  std::string out = CleanRootedPath(s);
  if (out.empty()) return ".";
  return out;
}

std::vector<std::string_view> Components(std::string_view p) {
  if (p.empty() || p == ".") return {};
  return internal::SplitSlash(p);
}

}  // namespace

// ---- Cleaning ----

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') out.pop_back();
        if (out.size() > dotdot && out.back() == '/') out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string CleanRootedPath(std::string_view joined) {
  if (joined.empty()) return std::string();
  std::string out = CleanPath(joined);
  size_t drop = 0;
  while (out.size() - drop >= 3 && out.compare(drop, 3, "../") == 0) drop += 3;
  if (drop > 0) out.erase(0, drop);
  if (out == "..") out = ".";
  return out;
}

// ---- Uri ----

std::string Uri::DisplayString() const {
  Result<std::string> d = DisplayURI(uri_);
  if (d.ok()) return std::move(d).value();
  return uri_;
}

bool Uri::EqualsIgnoreCase(const Uri& other) const { return strings::EqualFold(uri_, other.uri_); }

void FormatValue(strfmt::State& s, const Uri& u, char verb) {
  strfmt::MakeArg<std::string>(u.String()).vtable->format(s, &u.String(),
                                                          static_cast<unsigned char>(verb));
}

// ---- RelativePath ----

void FormatValue(strfmt::State& s, const RelativePath& r, char verb) {
  strfmt::MakeArg<std::string>(r.String()).vtable->format(s, &r.String(),
                                                          static_cast<unsigned char>(verb));
}

Result<RelativePath> NewRelativePath(std::string_view text) {
  if (text.empty()) return RelativePath();
  HOV_ASSIGN_OR_RETURN(VolumeLength vl, VolumeNameLength(text));
  if (vl.absolute) return errors::Newf("must not be absolute: %s", Safe(std::string(text)));
  std::string slashed(text);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return RelativePath::FromCleaned(CleanPath(slashed));
}

std::vector<std::string> RelativePath::GetPathComponents() const {
  std::vector<std::string> out;
  for (std::string_view c : Components(rel_path_)) out.emplace_back(c);
  return out;
}

bool RelativePath::IsLocal() const {
  return rel_path_ != ".." && !internal::StartsWith(rel_path_, "../");
}

Result<bool> RelativePath::Contains(const RelativePath& other) const {
  if (rel_path_.empty()) return errors::Newf("path is zero");
  if (other.rel_path_.empty()) return errors::Newf("other path is zero");
  if (!IsLocal()) return errors::Newf("unsupported: %s", Safe(rel_path_));
  if (rel_path_ == ".") return other.IsLocal();
  const std::string& o = other.rel_path_;
  return o == rel_path_ ||
         (o.size() > rel_path_.size() && internal::StartsWith(o, rel_path_) && o[rel_path_.size()] == '/');
}

namespace {
template <class Range>
RelativePath JoinRelative(const std::string& base, const Range& elems) {
  std::string joined;
  auto add = [&](std::string_view e) {
    if (e.empty()) return;
    if (!joined.empty()) joined.push_back('/');
    joined.append(e);
  };
  add(base);
  for (const auto& e : elems) add(e);
  if (joined.empty()) return RelativePath();
  return RelativePath::FromCleaned(CleanPath(joined));
}
}  // namespace

RelativePath RelativePath::Join(std::initializer_list<std::string_view> elems) const {
  return JoinRelative(rel_path_, elems);
}
RelativePath RelativePath::Join(std::span<const std::string> elems) const {
  return JoinRelative(rel_path_, elems);
}

std::string RelativePath::Ext() const {
  if (rel_path_ == ".") return "";
  std::string_view last = rel_path_;
  if (size_t s = last.rfind('/'); s != std::string_view::npos) last = last.substr(s + 1);
  if (last == "..") return "";
  size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(last.substr(dot));
}

RelativePath RelativePath::Dir() const {
  size_t s = rel_path_.rfind('/');
  if (s == std::string::npos) return RelativePath::FromCleaned(".");
  return RelativePath::FromCleaned(CleanPath(std::string_view(rel_path_).substr(0, s)));
}

// ---- Parsing and printing URIs ----

std::string NormalizeURIInput(std::string_view text) {
  std::string out;
  if (internal::StartsWith(text, "file://wsl%24/")) {
    out = "file://wsl$/";
    out.append(text.substr(14));
  } else {
    out = std::string(text);
  }
  return internal::ReplaceAll(out, "%2B", "+");
}

std::string EscapeURIPath(std::string_view path) { return Escape(path, Mode::kPath); }

Result<ParsedURI> ParseURI(std::string_view text) {
  std::string norm = NormalizeURIInput(text);
  std::string_view raw = norm;
  ParsedURI u;
  std::string_view frag;
  bool has_frag = false;
  if (size_t h = raw.find('#'); h != std::string_view::npos) {
    frag = raw.substr(h + 1);
    raw = raw.substr(0, h);
    has_frag = true;
  }
  Error err = ParseInto(raw, u);
  if (!err && has_frag) {
    Result<std::string> f = Unescape(frag, Mode::kFragment);
    if (!f.ok()) {
      err = f.error();
    } else {
      u.fragment = std::move(f).value();
      if (Escape(u.fragment, Mode::kFragment) != frag) u.raw_fragment = std::string(frag);
    }
  }
  if (err) {
    return errors::Newf("parse %q: %s", Safe(norm), Safe(err.Message()));
  }
  return u;
}

std::string ParsedURI::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path, Mode::kPath)) {
    Result<std::string> p = Unescape(raw_path, Mode::kPath);
    if (p.ok() && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path, Mode::kPath);
}

std::string ParsedURI::String() const {
  std::string buf;
  if (!scheme.empty()) {
    buf += scheme;
    buf += ':';
  }
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || has_user) {
      if (!(omit_host && host.empty() && !has_user)) {
        if (!host.empty() || !path.empty() || has_user) buf += "//";
        if (has_user) {
          buf += user;
          buf += '@';
        }
        if (!host.empty()) buf += Escape(host, Mode::kHost);
      }
    }
    std::string p = EscapedPath();
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    if (buf.empty()) {
      std::string_view seg = std::string_view(p).substr(0, p.find('/'));
      if (seg.find(':') != std::string_view::npos) buf += "./";
    }
    buf += p;
  }
  if (force_query || !raw_query.empty()) {
    buf += '?';
    buf += raw_query;
  }
  if (!fragment.empty()) {
    buf += '#';
    if (!raw_fragment.empty() && ValidEncoded(raw_fragment, Mode::kFragment)) {
      buf += raw_fragment;
    } else {
      buf += Escape(fragment, Mode::kFragment);
    }
  }
  return buf;
}

bool IsDriveURIPath(const ParsedURI& u) {
  if (u.path.size() < 3 || u.path[2] != ':') return false;
  const std::string escaped = u.EscapedPath();
  return escaped.size() >= 3 && escaped[2] == ':';
}

Result<std::string> UnescapeURL(const ParsedURI& u) {
  std::string rebuilt = u.String();
  std::string escaped = u.EscapedPath();
  if (!internal::EndsWith(rebuilt, escaped)) {
    return errors::Newf("unexpected uri format %s", Safe(rebuilt));
  }
  rebuilt.resize(rebuilt.size() - escaped.size());
  rebuilt += u.path;
  return rebuilt;
}

std::string ComputeURI(const FileSystem& fs, std::string_view path) {
  std::string prefix = fs.URISchemePrefix();
  std::string out = prefix;
  if (path != ".") {
    if (IsFS<NoAbsoluteRootFS>(&fs)) {
      out.append(path);
    } else {
      out.push_back('/');
      out += EscapeURIPath(path);
    }
  }
  if (out == prefix && internal::EndsWith(prefix, "://")) out.push_back('/');
  return out;
}

// ---- Volumes and absolute paths ----

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The bytes a UNC host may hold: those that come back unchanged when the path is written as a
// file URI (escaped as a path) and that URI is parsed again (its authority read as a host).
// Anything else would give a path whose URI does not parse back.
bool IsUNCHostByte(unsigned char c) {
  if (c >= 0x80 || IsAlnum(c)) return true;
  return std::string_view("-._~$&+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

Result<VolumeLength> VolumeNameLength(std::string_view text) {
  if (text.size() >= 2 && ((text[0] == '\\' && text[1] == '\\') ||
                           (text[0] == '/' && text[1] == '/'))) {
    // Past the leading pair either separator ends the host and the share, as both become "/":
    // a volume must never end in one ("//a/b\\" is the volume "//a/b", not "//a/b/").
    if (text.size() < 3 || IsSeparator(text[2])) {
      return errors::Newf("empty host name for UNC-like path: %s", Safe(std::string(text)));
    }
    size_t n = 3;
    while (n < text.size() && !IsSeparator(text[n])) ++n;
    if (n == text.size()) {
      return errors::Newf("invalid path: %s", Safe(std::string(text)));
    }
    if (n + 1 >= text.size() || IsSeparator(text[n + 1])) {
      return errors::Newf("empty share name for UNC-like path: %s", Safe(std::string(text)));
    }
    size_t end = n + 1;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    return VolumeLength{end, true};
  }
  if (!text.empty() && text[0] == '/') return VolumeLength{0, true};
  if (text.size() >= 2 && text[1] == ':') {
    if (text.size() == 2 || text[2] == '/' || text[2] == '\\') return VolumeLength{2, true};
    return errors::Newf("invalid syntax: %s", Safe(std::string(text)));
  }
  return VolumeLength{0, false};
}

Result<VolumeAndPath> ParseAbsolutePath(std::string_view text) {
  HOV_ASSIGN_OR_RETURN(VolumeLength vl, VolumeNameLength(text));
  if (!vl.absolute) {
    return errors::Wrapf(ErrPathNotAbsolute, "%s must be an absolute path",
                         Safe(std::string(text)));
  }
  std::string slashed(text);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  VolumeAndPath out;
  out.volume = slashed.substr(0, vl.length);
  if (out.volume.starts_with("//")) {
    const std::string_view host =
        std::string_view(out.volume).substr(2, out.volume.find('/', 2) - 2);
    if (!std::all_of(host.begin(), host.end(),
                     [](char c) { return IsUNCHostByte(static_cast<unsigned char>(c)); })) {
      return errors::Newf("invalid host name for UNC-like path: %s", Safe(std::string(text)));
    }
  } else if (out.volume.size() == 2 && !IsAlpha(static_cast<unsigned char>(out.volume[0]))) {
    // Only a letter names a drive in a URI ("file:///C:/x"); "%C3:" would read as a host.
    return errors::Newf("invalid drive letter: %s", Safe(std::string(text)));
  }
  std::string_view rest = std::string_view(slashed).substr(vl.length);
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  out.path = CleanNoEscape(rest);
  return out;
}

// ---- Display forms ----

Result<std::string> DisplayURI(std::string_view text) {
  HOV_ASSIGN_OR_RETURN(ParsedURI u, ParseURI(text));
  if (u.scheme.size() < 2) {
    return errors::Wrapf(ErrUnknownURIScheme, "uri: %q", Safe(std::string(text)));
  }
  VolumeAndPath vp;
  if (u.scheme == "file") {
    if (!u.host.empty()) {
      HOV_ASSIGN_OR_RETURN(vp, ParseAbsolutePath("//" + u.host + u.path));
    } else if (u.path.empty()) {
      return errors::Newf("path is empty");
    } else if (u.path[0] != '/') {
      return errors::Newf("unexpected path component: %s", Safe(u.path));
    } else if (IsDriveURIPath(u)) {
      HOV_ASSIGN_OR_RETURN(vp, ParseAbsolutePath(std::string_view(u.path).substr(1)));
    } else {
      HOV_ASSIGN_OR_RETURN(vp, ParseAbsolutePath(u.path));
    }
  } else {
    HOV_ASSIGN_OR_RETURN(std::string unescaped, UnescapeURL(u));
    std::string_view rest = unescaped;
    rest.remove_prefix(std::min(rest.size(), u.scheme.size() + 1));
    while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    vp.path = CleanPath(rest);
  }
  std::string out = vp.volume + "/";
  if (vp.path != ".") out += vp.path;
  if (!vp.volume.empty()) std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string FormatLogURI(std::string_view text) {
  if (internal::StartsWith(text, "file://")) return std::string(text);
  Result<std::string> d = DisplayURI(text);
  if (d.ok()) return std::move(d).value();
  return std::string(text);
}

Result<std::string> ResolveURI(std::string_view text) {
  HOV_ASSIGN_OR_RETURN(std::string display, DisplayURI(text));
  Result<std::string> resolved = ResolveSymlinkInternal(display);
  if (!resolved.ok()) return display;
  return std::move(resolved).value();
}

// ---- Paths from URIs and absolute paths ----

Result<Path> PathFromURIStringAndFS(std::string_view text, const FileSystemPtr& fs) {
  std::string norm = NormalizeURIInput(text);
  if (auto* np = AsFS<NewPathFromURIFS>(fs)) return np->NewPathFromURI(norm);
  HOV_ASSIGN_OR_RETURN(ParsedURI u, ParseURI(norm));
  HOV_ASSIGN_OR_RETURN(std::string unescaped, UnescapeURL(u));
  std::string prefix = fs->URISchemePrefix();
  if (!internal::StartsWith(unescaped, prefix)) {
    return errors::Wrapf(ErrURISchemePrefixMismatch, "expected uri %s to start with %s",
                         Safe(unescaped), Safe(prefix));
  }
  std::string_view rest = std::string_view(unescaped).substr(prefix.size());
  if (IsFS<NoAbsoluteRootFS>(fs)) {
    if (rest.size() > 1 && rest[0] == '/') {
      return errors::Newf("expected path %s to not start with /", Safe(std::string(rest)));
    }
  } else if (!rest.empty() && rest[0] != '/') {
    return errors::Newf("expected path %s to start with /", Safe(std::string(rest)));
  }
  if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  // Never above the root: a URI such as P:///../x names P:///x.
  return Path::OnFS(fs, CleanNoEscape(rest));
}

Path PathFromURIAndFS(const Uri& uri, const FileSystemPtr& fs) {
  if (uri.IsZero()) return Path();
  Result<Path> p = PathFromURIStringAndFS(uri.String(), fs);
  if (!p.ok()) PanicNow(p.error().Message());
  return std::move(p).value();
}

bool IsOwnURI(std::string_view text, const FileSystem& fs) {
  if (internal::StartsWith(text, "/")) return false;
  if (!internal::StrContains(text, "://")) return false;
  if (text.find_first_of("?#") != std::string_view::npos) return false;
  std::string prefix = fs.URISchemePrefix();
  return !prefix.empty() && internal::StartsWith(text, prefix);
}

Result<Path> AbsolutePath(std::string_view text, const FileSystemPtr& fs) {
  if (IsOwnURI(text, *fs)) {
    Result<Path> p = PathFromURIStringAndFS(text, fs);
    if (p.ok()) return p;
  }
  if (auto* np = AsFS<NewPathFS>(fs)) return np->NewPath(text);
  if (internal::StartsWith(text, "/")) return Path::OnFS(fs, CleanNoEscape(text.substr(1)));
  return errors::Wrapf(ErrPathNotAbsolute, "%s must be an absolute path", Safe(std::string(text)));
}

// ---- Relative paths ----

std::string ComputeRelativePath(std::string_view base, std::string_view target,
                                bool case_insensitive) {
  std::vector<std::string_view> b = Components(base);
  std::vector<std::string_view> t = Components(target);
  size_t common = 0;
  while (common < b.size() && common < t.size() &&
         (b[common] == t[common] || (case_insensitive && strings::EqualFold(b[common], t[common])))) {
    ++common;
  }
  std::string out;
  for (size_t i = common; i < b.size(); ++i) {
    if (!out.empty()) out.push_back('/');
    out += "..";
  }
  for (size_t i = common; i < t.size(); ++i) {
    if (!out.empty()) out.push_back('/');
    out.append(t[i]);
  }
  if (out.empty()) return ".";
  return out;
}

namespace {
Result<std::string> GuardedPrefix(const FileSystem& fs) {
  std::string value;
  try {
    return fs.URISchemePrefix();
  } catch (const Panic& p) {
    value = p.value();
  } catch (const std::exception& e) {
    value = e.what();
  }
  Error err = errors::Newf("panic calling URISchemePrefix on %s: %v",
                           "*" + strfmt::TypeNameOf(typeid(fs)), value);
  (void)errorreport::ReportError(err);
  return err;
}
}  // namespace

Result<RelativePath> Rel(const Path& base, const Path& target) {
  if (auto* rp = AsFS<RelPathFS>(base.GetFS())) return rp->RelativePath(base, target);
  if (!base.GetFS()) return errors::Newf("base path %s has nil fs", Safe(base.RawPath()));
  if (!target.GetFS()) return errors::Newf("target path %s has nil fs", Safe(target.RawPath()));
  HOV_ASSIGN_OR_RETURN(std::string bp, GuardedPrefix(*base.GetFS()));
  HOV_ASSIGN_OR_RETURN(std::string tp, GuardedPrefix(*target.GetFS()));
  if (bp != tp) {
    return errors::Newf("base and target must have the same URI scheme prefix: %s != %s", bp, tp);
  }
  return RelativePath::FromCleaned(ComputeRelativePath(base.RawPath(), target.RawPath(), false));
}

}  // namespace hov::fs
