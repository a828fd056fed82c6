#include "security/safearchive/links.h"

#include <vector>

#include "utf8proc.h"

namespace hov::safearchive {
namespace {

// A walk from the root over resolved components; `path` holds them joined with "/".
class Walker {
 public:
  Walker(LinkLookup lookup, int64_t* work_left) : lookup_(lookup), work_left_(work_left) {}

  // Walks `rel` from where the walk stands, following every link met (the last component's
  // too). False when the walk leaves the root or cannot be finished within the limits.
  bool Walk(std::string_view rel, int* hops) {
    size_t start = 0;
    while (start <= rel.size()) {
      size_t end = rel.find('/', start);
      if (end == std::string_view::npos) end = rel.size();
      const std::string_view comp = rel.substr(start, end - start);
      start = end + 1;
      if (--*work_left_ < 0) return false;
      if (comp.empty() || comp == ".") continue;
      if (comp == "..") {
        if (lengths_.empty()) return false;
        Pop();
        continue;
      }
      Push(comp);
      *work_left_ -= static_cast<int64_t>(path_.size());  // what the lookup hashes or stats
      if (*work_left_ < 0) return false;
      std::optional<std::string> target = lookup_(path_);
      if (!target) continue;
      if (++*hops > kMaxLinkHops || target->empty() || (*target)[0] == '/') return false;
      Pop();  // the link's target is walked from the link's directory
      if (!Walk(*target, hops)) return false;
    }
    return true;
  }

 private:
  void Push(std::string_view comp) {
    lengths_.push_back(path_.size());
    if (!path_.empty()) path_.push_back('/');
    path_.append(comp);
  }
  void Pop() {
    path_.resize(lengths_.back());
    lengths_.pop_back();
  }

  LinkLookup lookup_;
  int64_t* work_left_;
  std::string path_;
  std::vector<size_t> lengths_;
};

}  // namespace

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    p += n;
    left -= n;
  }
  return out;
}

bool LinkStaysInside(std::string_view link_path, std::string_view target, LinkLookup lookup,
                     int64_t* work_left) {
  if (target.empty() || target[0] == '/') return false;
  const size_t slash = link_path.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? "" : link_path.substr(0, slash);
  Walker walker(lookup, work_left);
  int hops = 0;
  return walker.Walk(dir, &hops) && walker.Walk(target, &hops);
}

}  // namespace hov::safearchive
