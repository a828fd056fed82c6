#pragma once

// Spreading independent per-item work over all processors the process may use.

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "base/sync/waitgroup.h"
#include "base/task/task.h"

namespace hov::utils {

// Processors in the process's affinity mask (at least 1).
int UsableProcessors();

// fn(items[i]) for every item, computed on up to UsableProcessors() tasks in
// contiguous chunks, returned in item order. fn must be safe to call from
// several tasks at once and must not fail: there is no way to report it.
template <class A, class F>
auto ParallelMap(const std::vector<A>& items, F&& fn)
    -> std::vector<std::decay_t<std::invoke_result_t<F&, const A&>>> {
  using R = std::decay_t<std::invoke_result_t<F&, const A&>>;
  const size_t n = items.size();
  std::vector<R> results(n);
  if (n == 0) return results;
  const size_t workers = static_cast<size_t>(UsableProcessors());
  const size_t chunk = (n + workers - 1) / workers;
  WaitGroup wg;
  for (size_t begin = 0; begin < n; begin += chunk) {
    const size_t end = std::min(n, begin + chunk);
    wg.Add(1);
    task::Go("parallelmap", [&items, &results, &fn, &wg, begin, end] {
      for (size_t i = begin; i < end; ++i) results[i] = fn(items[i]);
      wg.Done();
    });
  }
  wg.Wait();
  return results;
}

}  // namespace hov::utils
