#include "noctra/utils/stepreplacer.h"

#include <array>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "base/errors/panic.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::utils {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string IdentityReplace(const std::string& s) { return s; }
bool NeverMatches(std::string_view) { return false; }
bool AlwaysMatches(std::string_view) { return true; }

std::vector<std::string> Dedup(std::vector<std::string> olds) {
  if (olds.size() < 2) return olds;
  absl::flat_hash_set<std::string> seen;
  std::vector<std::string> out;
  for (std::string& o : olds) {
    if (seen.insert(o).second) out.push_back(std::move(o));
  }
  return out;
}

// One left-to-right pass: at each position the first pair, in list order, whose old string
// starts there is applied; replaced text is never scanned again.
class MultiReplacer {
 public:
  explicit MultiReplacer(Pairs pairs) : pairs_(std::move(pairs)) {
    for (const auto& [from, to] : pairs_) {
      if (from.empty()) {
        has_empty_ = true;
      } else {
        first_[static_cast<unsigned char>(from[0])] = true;
      }
    }
  }

  std::string Replace(std::string_view s) const {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i <= s.size()) {
      const bool may_start = has_empty_ || (i < s.size() && first_[static_cast<unsigned char>(s[i])]);
      const std::pair<std::string, std::string>* hit = nullptr;
      if (may_start) {
        for (const auto& p : pairs_) {
          if (s.substr(i).starts_with(p.first)) {
            hit = &p;
            break;
          }
        }
      }
      if (hit != nullptr) {
        out += hit->second;
        if (!hit->first.empty()) {
          i += hit->first.size();
          continue;
        }
      }
      if (i < s.size()) out.push_back(s[i]);
      ++i;
    }
    return out;
  }

 private:
  Pairs pairs_;
  std::array<bool, 256> first_{};
  bool has_empty_ = false;
};

// skipUnmatchedReplaceFunc: strings holding none of the old strings come back untouched.
ReplaceFn SkipUnmatchedReplaceFunc(std::vector<std::string> olds, Pairs pairs) {
  olds = Dedup(std::move(olds));
  if (olds.empty()) return IdentityReplace;
  auto replacer = std::make_shared<const MultiReplacer>(std::move(pairs));
  auto keys = std::make_shared<const std::vector<std::string>>(std::move(olds));
  return [replacer, keys](const std::string& s) -> std::string {
    for (const std::string& k : *keys) {
      if (s.find(k) != std::string::npos) return replacer->Replace(s);
    }
    return s;
  };
}

}  // namespace

ReplaceFn ReplaceFunc(const TrajectoryMetadata* metadata) {
  std::vector<std::string> olds;
  Pairs pairs;
  if (metadata != nullptr) {
    for (const auto& r : metadata->replacements()) {
      olds.push_back(r.original());
      pairs.emplace_back(r.original(), r.replacement());
    }
  }
  return SkipUnmatchedReplaceFunc(std::move(olds), std::move(pairs));
}

ReplaceFn UnreplaceFunc(const TrajectoryMetadata* metadata) {
  std::vector<std::string> olds;
  Pairs pairs;
  if (metadata != nullptr) {
    const auto& list = metadata->replacements();
    for (int i = list.size() - 1; i >= 0; --i) {
      olds.push_back(list[i].replacement());
      pairs.emplace_back(list[i].replacement(), list[i].original());
    }
  }
  return SkipUnmatchedReplaceFunc(std::move(olds), std::move(pairs));
}

ReplaceFn ReplaceFnFromPairs(std::span<const std::string> pairs) {
  if (pairs.size() % 2 != 0) PanicNow("utils.ReplaceFnFromPairs: odd argument count");
  std::vector<std::string> olds;
  Pairs list;
  for (size_t i = 0; i < pairs.size(); i += 2) {
    olds.push_back(pairs[i]);
    list.emplace_back(pairs[i], pairs[i + 1]);
  }
  return SkipUnmatchedReplaceFunc(std::move(olds), std::move(list));
}

ReplaceFn ReplaceFnFromMap(std::map<std::string, std::string> m) {
  auto map = std::make_shared<const std::map<std::string, std::string>>(std::move(m));
  return [map](const std::string& s) -> std::string {
    auto it = map->find(s);
    return it == map->end() ? s : it->second;
  };
}

ScreenFn ReplaceScreen(const TrajectoryMetadata* metadata) {
  std::vector<std::string> olds;
  if (metadata != nullptr) {
    for (const auto& r : metadata->replacements()) {
      if (r.original().empty()) return AlwaysMatches;
      olds.push_back(r.original());
    }
  }
  olds = Dedup(std::move(olds));
  if (olds.empty()) return NeverMatches;
  auto keys = std::make_shared<const std::vector<std::string>>(std::move(olds));
  return [keys](std::string_view bytes) {
    for (const std::string& k : *keys) {
      if (bytes.find(k) != std::string_view::npos) return true;
    }
    return false;
  };
}

StepReplacer NewStepReplacer(const TrajectoryMetadata* metadata) {
  return StepReplacer{ReplaceFunc(metadata), ReplaceScreen(metadata)};
}

}  // namespace hov::noctra::utils
