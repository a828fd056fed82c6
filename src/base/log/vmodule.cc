#include "base/log/vmodule.h"

#include <utility>

#include "absl/base/const_init.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_join.h"
#include "absl/synchronization/mutex.h"
#include "base/strconv/strconv.h"
#include "base/strfmt/strfmt.h"

namespace hov::log {
namespace {

struct VerboseFlags {
  absl::Mutex mu;
  std::vector<ModulePat> module ABSL_GUARDED_BY(mu);
  // Per-call-site levels. Cleared, under `mu`, whenever "v" or "vmodule" change; misses are
  // computed and stored under `mu` too, so a stale level can never be stored after a clear.
  absl::Mutex cache_mu ABSL_ACQUIRED_AFTER(mu);
  absl::flat_hash_map<std::pair<const char*, uint32_t>, Level> cache ABSL_GUARDED_BY(cache_mu);
};

VerboseFlags& VF() {
  static VerboseFlags* f = new VerboseFlags();
  return *f;
}

struct TraceLocations {
  absl::Mutex mu;
  std::vector<TraceLocation> locs ABSL_GUARDED_BY(mu);
};

TraceLocations& TL() {
  static TraceLocations* t = new TraceLocations();
  return *t;
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool AllStars(std::string_view s) {
  for (char c : s) {
    if (c != '*') return false;
  }
  return true;
}

// Splits on `sep`, keeping empty items.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    size_t p = s.find(sep);
    out.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return out;
    s.remove_prefix(p + 1);
  }
}

Error VModuleSyntaxError() {
  return New("syntax error: expect comma-separated list of filename=N");
}

}  // namespace

bool FilepathMatchNativeCompatible(std::string_view pattern, std::string_view name) {
  while (true) {
    if (name.empty()) return AllStars(pattern);
    if (pattern.empty()) return false;
    char c = pattern.front();
    if (c == '*') {
      std::string_view rest = pattern.substr(1);
      if (rest.empty()) return true;
      for (size_t i = 0; i <= name.size(); ++i) {
        if (FilepathMatchNativeCompatible(rest, name.substr(i))) return true;
      }
      return false;
    }
    if (c != '?' && c != name.front()) return false;
    pattern.remove_prefix(1);
    name.remove_prefix(1);
  }
}

bool ModulePat::Match(std::string_view full_path, std::string_view base) const {
  std::string_view target = full ? full_path : base;
  if (literal) return target == pattern;
  return FilepathMatchNativeCompatible(pattern, target);
}

Result<std::vector<ModulePat>> ParseVModule(std::string_view value) {
  std::vector<ModulePat> out;
  for (std::string_view item : Split(value, ',')) {
    if (item.empty()) continue;
    std::vector<std::string_view> parts = Split(item, '=');
    if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) return VModuleSyntaxError();
    Result<int64_t> level = strconv::ParseInt(parts[1], 10, 32);
    if (!level.ok()) return VModuleSyntaxError();
    ModulePat p;
    p.pattern = std::string(parts[0]);
    p.literal = p.pattern.find_first_of("\\*?[]") == std::string::npos;
    p.full = p.pattern.find('/') != std::string::npos;
    p.level = static_cast<Level>(*level);
    out.push_back(std::move(p));
  }
  return out;
}

std::string VModuleFullPath(std::string_view source_path) {
  std::string_view base = BaseName(source_path);
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    source_path.remove_suffix(base.size() - dot);
  }
  std::string out = "velmar3/";
  out.append(source_path);
  return out;
}

std::string TraceLocation::String() const { return Sprintf("%s:%d", file, line); }

Result<std::vector<TraceLocation>> ParseTraceLocations(std::string_view value) {
  std::vector<TraceLocation> out;
  for (std::string_view item : Split(value, ',')) {
    if (item.empty()) continue;
    std::vector<std::string_view> parts = Split(item, ':');
    if (parts.size() != 2 || parts[0].find('.') == std::string_view::npos) {
      return New("syntax error: expect file.go:234");
    }
    Result<int64_t> line = strconv::ParseInt(parts[1], 10, 32);
    if (!line.ok()) return New("syntax error: expect file.go:234");
    if (*line < 0) return New("negative value for line");
    out.push_back(TraceLocation{std::string(parts[0]), static_cast<int>(*line)});
  }
  return out;
}

Level GetV() { return internal::g_v.load(std::memory_order_relaxed); }

void SetV(Level v) {
  VerboseFlags& f = VF();
  absl::MutexLock lock(&f.mu);
  {
    absl::MutexLock cache_lock(&f.cache_mu);
    f.cache.clear();
  }
  internal::g_v.store(v, std::memory_order_relaxed);
}

Error SetVModule(std::string_view value) {
  HOV_ASSIGN_OR_RETURN(std::vector<ModulePat> pats, ParseVModule(value));
  VerboseFlags& f = VF();
  absl::MutexLock lock(&f.mu);
  const int32_t n = static_cast<int32_t>(pats.size());
  f.module = std::move(pats);
  internal::g_module_length.store(n, std::memory_order_release);
  absl::MutexLock cache_lock(&f.cache_mu);
  f.cache.clear();
  return Error();
}

std::string VModuleString() {
  VerboseFlags& f = VF();
  absl::MutexLock lock(&f.mu);
  std::vector<std::string> items;
  items.reserve(f.module.size());
  for (const ModulePat& p : f.module) items.push_back(Sprintf("%s=%d", p.pattern, p.level));
  return absl::StrJoin(items, ",");
}

bool VEnabledSlow(Level level, const char* file, uint32_t line) {
  if (file == nullptr || *file == '\0') return false;
  VerboseFlags& f = VF();
  const auto key = std::make_pair(file, line);
  {
    absl::ReaderMutexLock lock(&f.cache_mu);
    auto it = f.cache.find(key);
    if (it != f.cache.end()) return it->second >= level;
  }
  absl::MutexLock lock(&f.mu);
  Level site = internal::g_v.load(std::memory_order_relaxed);
  const std::string full = VModuleFullPath(file);
  const std::string_view base = BaseName(full);
  for (const ModulePat& p : f.module) {
    if (p.Match(full, base)) {
      site = p.level;
      break;
    }
  }
  absl::MutexLock cache_lock(&f.cache_mu);
  f.cache[key] = site;
  return site >= level;
}

Error SetTraceLocations(std::string_view value) {
  HOV_ASSIGN_OR_RETURN(std::vector<TraceLocation> locs, ParseTraceLocations(value));
  TraceLocations& t = TL();
  absl::MutexLock lock(&t.mu);
  internal::g_locs_len.store(static_cast<int32_t>(locs.size()), std::memory_order_release);
  t.locs = std::move(locs);
  return Error();
}

std::string TraceLocationsString() {
  TraceLocations& t = TL();
  absl::MutexLock lock(&t.mu);
  std::vector<std::string> items;
  items.reserve(t.locs.size());
  for (const TraceLocation& l : t.locs) items.push_back(l.String());
  return absl::StrJoin(items, ",");
}

bool MatchTraceLocation(std::string_view file, int line) {
  if (internal::g_locs_len.load(std::memory_order_acquire) == 0) return false;
  std::string_view base = BaseName(file);
  TraceLocations& t = TL();
  absl::MutexLock lock(&t.mu);
  for (const TraceLocation& l : t.locs) {
    if (l.line == line && l.file == base) return true;
  }
  return false;
}

}  // namespace hov::log
