#include "fs/walk/glob.h"

#include <string>
#include <tuple>

#include "base/utf8/utf8.h"

namespace hov::fs {
namespace {

struct Chunk {
  bool star = false;
  std::string_view chunk;
  std::string_view rest;
};

// Splits off the leading stars and the text up to the next star outside a class.
Chunk ScanChunk(std::string_view pattern) {
  Chunk c;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    c.star = true;
  }
  bool in_range = false;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == '\\') {
      if (i + 1 < pattern.size()) ++i;  // a trailing "\" is reported by MatchChunk
    } else if (ch == '[') {
      in_range = true;
    } else if (ch == ']') {
      in_range = false;
    } else if (ch == '*' && !in_range) {
      break;
    }
  }
  c.chunk = pattern.substr(0, i);
  c.rest = pattern.substr(i);
  return c;
}

// One character of a class, with its escape; false on a malformed class.
bool GetEsc(std::string_view& chunk, char32_t* r) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return false;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  const utf8::Decoded d = utf8::DecodeRune(chunk);
  if (utf8::IsInvalid(d)) return false;
  *r = d.rune;
  chunk.remove_prefix(d.size);
  return !chunk.empty();  // a class must still be closed
}

enum class ChunkMatch { kMatch, kNoMatch, kBadPattern };

// Matches chunk against the start of s; on a match, *rest is what is left of s. After a failed
// match the chunk is still read to the end so that a malformed pattern is always reported.
ChunkMatch MatchChunk(std::string_view chunk, std::string_view s, std::string_view* rest) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          const utf8::Decoded d = utf8::DecodeRune(s);
          r = d.rune;
          s.remove_prefix(d.size);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk[0] == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int nrange = 0;
        for (;;) {
          if (!chunk.empty() && chunk[0] == ']' && nrange > 0) {
            chunk.remove_prefix(1);
            break;
          }
          char32_t lo = 0;
          if (!GetEsc(chunk, &lo)) return ChunkMatch::kBadPattern;
          char32_t hi = lo;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            if (!GetEsc(chunk, &hi)) return ChunkMatch::kBadPattern;
          }
          if (lo <= r && r <= hi) match = true;
          ++nrange;
        }
        if (match == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s[0] == '/') failed = true;
          s.remove_prefix(utf8::DecodeRune(s).size);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return ChunkMatch::kBadPattern;
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk[0] != s[0]) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  if (failed) return ChunkMatch::kNoMatch;
  *rest = s;
  return ChunkMatch::kMatch;
}

bool HasMeta(std::string_view p) { return p.find_first_of("*?[\\") != std::string_view::npos; }

// A relative path that names a place at or below its base: "." or non-empty elements other
// than "." and "..", without leading or trailing "/".
bool ValidPath(std::string_view name) {
  if (name == ".") return true;
  for (;;) {
    const size_t i = name.find('/');
    std::string_view elem = name.substr(0, i);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (i == std::string_view::npos) return true;
    name.remove_prefix(i + 1);
  }
}

std::string JoinRel(std::string_view dir, std::string_view name) {
  if (dir == ".") return std::string(name);
  std::string out(dir);
  out.push_back('/');
  out.append(name);
  return out;
}

// Appends the entries of dir (relative to base) whose names match pattern.
Error GlobDir(const Context& ctx, const Path& base, std::string_view dir, std::string_view pattern,
              std::vector<std::string>* matches) {
  if (!ValidPath(dir)) return Error();
  Result<std::vector<DirEntry>> entries = base.Join(dir).ReadDir(ctx);
  if (!entries.ok()) return Error();  // unreadable directories are skipped
  for (const DirEntry& e : *entries) {
    HOV_ASSIGN_OR_RETURN(bool matched, Match(pattern, e.Name()));
    if (matched) matches->push_back(JoinRel(dir, e.Name()));
  }
  return Error();
}

Error GlobPattern(const Context& ctx, const Path& base, std::string_view pattern, int depth,
                  std::vector<std::string>* matches) {
  // One level per "/" of the pattern; deeper means the pattern cannot be split further.
  if (depth > 10000) return errors::WithStack(ErrBadPattern);
  if (Result<bool> ok = Match(pattern, ""); !ok.ok()) return errors::WithStack(ok.error());
  if (!HasMeta(pattern)) {
    if (ValidPath(pattern) && base.Join(pattern).Stat(ctx).ok()) {
      matches->emplace_back(pattern);
    }
    return Error();
  }
  const size_t slash = pattern.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "." : pattern.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  if (!HasMeta(dir)) return errors::WithStack(GlobDir(ctx, base, dir, file, matches));
  if (dir == pattern) return errors::WithStack(ErrBadPattern);
  std::vector<std::string> dirs;
  HOV_RETURN_IF_ERROR(GlobPattern(ctx, base, dir, depth + 1, &dirs));
  for (const std::string& d : dirs) {
    if (Error err = GlobDir(ctx, base, d, file, matches)) return errors::WithStack(err);
  }
  return Error();
}

}  // namespace

Result<bool> Match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    const Chunk c = ScanChunk(pattern);
    pattern = c.rest;
    if (c.star && c.chunk.empty()) {
      // A trailing "*" matches the rest of the name unless it holds a "/".
      return name.find('/') == std::string_view::npos;
    }
    std::string_view t;
    ChunkMatch m = MatchChunk(c.chunk, name, &t);
    // The last chunk must use up the name; otherwise a star may still find a later match.
    if (m == ChunkMatch::kMatch && (t.empty() || !pattern.empty())) {
      name = t;
      continue;
    }
    if (m == ChunkMatch::kBadPattern) return Error(ErrBadPattern);
    bool advanced = false;
    if (c.star) {
      for (size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
        m = MatchChunk(c.chunk, name.substr(i + 1), &t);
        if (m == ChunkMatch::kMatch) {
          if (pattern.empty() && !t.empty()) continue;
          name = t;
          advanced = true;
          break;
        }
        if (m == ChunkMatch::kBadPattern) return Error(ErrBadPattern);
      }
    }
    if (advanced) continue;
    // No match: still report a malformed rest of the pattern.
    while (!pattern.empty()) {
      const Chunk rest = ScanChunk(pattern);
      pattern = rest.rest;
      std::string_view unused;
      if (MatchChunk(rest.chunk, "", &unused) == ChunkMatch::kBadPattern) {
        return Error(ErrBadPattern);
      }
    }
    return false;
  }
  return name.empty();
}

Result<std::vector<RelativePath>> Glob(const Context& ctx, const Path& dir,
                                       std::string_view pattern) {
  std::vector<std::string> matches;
  HOV_RETURN_IF_ERROR(GlobPattern(ctx, dir, pattern, 0, &matches));
  std::vector<RelativePath> out;
  out.reserve(matches.size());
  for (std::string& m : matches) out.push_back(RelativePath::FromCleaned(CleanPath(m)));
  return out;
}

}  // namespace hov::fs
