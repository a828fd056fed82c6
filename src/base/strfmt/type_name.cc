#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"

#include "base/strfmt/type_name.h"
#include "base/strfmt/dynamic_type_name.h"

namespace hov::strfmt {
namespace {

struct NameRegistry {
  absl::Mutex mu;
  absl::flat_hash_map<std::type_index, std::string> names ABSL_GUARDED_BY(mu);
};

// Filled during static initialisation, so it is built on first use and never destroyed.
NameRegistry& Registry() {
  static NameRegistry* registry = new NameRegistry;
  return *registry;
}

}  // namespace

bool RegisterTypeName(const std::type_info& ti, std::string_view name) {
  NameRegistry& r = Registry();
  absl::MutexLock lock(&r.mu);
  r.names.insert_or_assign(std::type_index(ti), std::string(name));
  return true;
}

std::string ShortTypeName(std::string_view name) {
  // Drop template arguments and parenthesised parts (function-local classes), keeping
  // "(anonymous namespace)" out of the components.
  std::string flat;
  flat.reserve(name.size());
  int angle = 0;
  int paren = 0;
  for (char c : name) {
    if (c == '<') {
      ++angle;
    } else if (c == '>') {
      if (angle > 0) --angle;
    } else if (c == '(') {
      ++paren;
    } else if (c == ')') {
      if (paren > 0) --paren;
    } else if (angle == 0 && paren == 0) {
      flat.push_back(c);
    }
  }
  std::vector<std::string_view> parts;
  std::string_view rest = flat;
  while (!rest.empty()) {
    size_t pos = rest.find("::");
    std::string_view part = rest.substr(0, pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) parts.push_back(part);
    if (pos == std::string_view::npos) break;
    rest.remove_prefix(pos + 2);
  }
  if (parts.empty()) return std::string(name);
  if (parts.size() == 1) return std::string(parts[0]);
  std::string out(parts[parts.size() - 2]);
  out.push_back('.');
  out.append(parts.back());
  return out;
}

std::string TypeNameOf(const std::type_info& ti) {
  {
    NameRegistry& r = Registry();
    absl::ReaderMutexLock lock(&r.mu);
    auto it = r.names.find(std::type_index(ti));
    if (it != r.names.end()) return it->second;
  }
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> dem(
      abi::__cxa_demangle(ti.name(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || !dem) return ti.name();
  return ShortTypeName(dem.get());
}

}  // namespace hov::strfmt
