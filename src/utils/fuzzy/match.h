#pragma once

// Ranking the items of a map from search keys to items by a query: cheap
// pre-filters, parallel fuzzy scoring, cooperative cancellation and an
// optional priority order.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/strings/strings.h"
#include "utils/fuzzy/score.h"
#include "utils/parallel/parallel.h"
#include "utils/truncate/truncate.h"

namespace hov::utils {

struct Match {
  int Index = -1;  // position of the key in the key list; -1 for no match
  double Score = 0;
  std::vector<int> Matches;
};

template <class T>
struct WithPriority {
  T Value;
  int Priority = 0;  // higher first
};

struct KeyWithIndex {
  std::string_view key;
  int index = 0;
};

namespace fuzzy_internal {

// Queries longer than this many bytes are cut before scoring.
inline constexpr int64_t kMaxQueryBytes = 100;

// Keys of items matching query, best first (fuzzy) or in map order.
template <class Map>
Result<std::vector<std::string_view>> SelectKeys(const Context& ctx, std::string_view query,
                                                 const Map& items, bool fuzzy,
                                                 bool require_in_order) {
  std::vector<std::string_view> keys;
  keys.reserve(items.size());
  for (const auto& [key, unused] : items) keys.emplace_back(key);

  std::vector<std::string_view> selected;
  if (!fuzzy) {
    for (std::string_view key : keys) {
      if (Error err = ctx.Err()) return err;
      if (key.find(query) != std::string_view::npos) selected.push_back(key);
    }
    return selected;
  }

  const std::string_view cut = CutOffEnd(query, kMaxQueryBytes);
  const std::string lower_query = strings::ToLower(cut);
  const CharCounts query_counts = StringToCharCounts(lower_query);
  std::vector<KeyWithIndex> work(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) work[i] = {keys[i], static_cast<int>(i)};

  std::vector<Match> matches = ParallelMap(work, [&](const KeyWithIndex& k) -> Match {
    if (ctx.Done().HasFired()) return Match{};
    const std::string lower_key = strings::ToLower(k.key);
    if (!EnoughCharsInTarget(StringToCharCounts(lower_key), query_counts)) return Match{};
    if (require_in_order && !lower_query.empty() &&
        !ContainsQueryCharsInOrderCaseSensitive(lower_key, lower_query)) {
      return Match{};
    }
    FuzzyScore s = ScoreFuzzy(k.key, cut, /*allowNonContiguous=*/true);
    return Match{k.index, static_cast<double>(s.score) - 0.01 * static_cast<double>(k.key.size()),
                 std::move(s.positions)};
  });
  if (Error err = ctx.Err()) return err;

  std::erase_if(matches, [](const Match& m) { return m.Index < 0; });
  std::sort(matches.begin(), matches.end(), [&keys](const Match& a, const Match& b) {
    if (a.Score != b.Score) return a.Score > b.Score;
    return keys[a.Index] < keys[b.Index];
  });
  selected.reserve(matches.size());
  for (const Match& m : matches) {
    if (Error err = ctx.Err()) return err;
    selected.push_back(keys[m.Index]);
  }
  return selected;
}

}  // namespace fuzzy_internal

// Items under the keys that match query, each item once (equal values are the
// same item), keys best first; at most maxItems items when maxItems > 0. A
// cancelled context gives its error and no partial list. Map is any map from
// string keys to lists of T, where T is hashable and equality-comparable.
template <class Map, class T = typename Map::mapped_type::value_type>
Result<std::vector<T>> MatchQueryStringWithCancel(const Context& ctx, std::string_view query,
                                                  const Map& items, bool fuzzy, int max_items,
                                                  bool require_in_order) {
  HOV_ASSIGN_OR_RETURN(std::vector<std::string_view> keys,
                       fuzzy_internal::SelectKeys(ctx, query, items, fuzzy, require_in_order));
  std::vector<T> out;
  absl::flat_hash_set<T> taken;
  for (std::string_view key : keys) {
    if (Error err = ctx.Err()) return err;
    auto it = items.find(typename Map::key_type(key));
    for (const T& item : it->second) {
      if (!taken.insert(item).second) continue;
      out.push_back(item);
      if (max_items > 0 && static_cast<int>(out.size()) >= max_items) return out;
    }
  }
  return out;
}

// Equal when item and priority are equal: the search keeps an item listed with
// two priorities twice, and the priority pass below keeps its higher one.
template <class T>
bool operator==(const WithPriority<T>& a, const WithPriority<T>& b) {
  return a.Value == b.Value && a.Priority == b.Priority;
}
template <class H, class T>
H AbslHashValue(H h, const WithPriority<T>& w) {
  return H::combine(std::move(h), w.Value, w.Priority);
}

// The search above (in-order filter on, no limit), then a stable sort by
// Priority, highest first, then the first maxItems distinct items.
template <class Map, class T = decltype(std::declval<typename Map::mapped_type::value_type>().Value)>
Result<std::vector<WithPriority<T>>> MatchQueryStringWithPriority(const Context& ctx,
                                                                  std::string_view query,
                                                                  const Map& items, bool fuzzy,
                                                                  int max_items) {
  if (Error err = ctx.Err()) return err;
  HOV_ASSIGN_OR_RETURN(std::vector<WithPriority<T>> found,
                       MatchQueryStringWithCancel(ctx, query, items, fuzzy, 0, true));
  if (Error err = ctx.Err()) return err;
  std::stable_sort(found.begin(), found.end(),
                   [](const WithPriority<T>& a, const WithPriority<T>& b) {
                     return a.Priority > b.Priority;
                   });
  std::vector<WithPriority<T>> out;
  absl::flat_hash_set<T> taken;
  for (auto& w : found) {
    if (Error err = ctx.Err()) return err;
    if (max_items > 0 && static_cast<int>(out.size()) >= max_items) break;
    if (!taken.insert(w.Value).second) continue;
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace hov::utils
