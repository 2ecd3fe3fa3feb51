#pragma once
// The median the benchmarks print: the middle run, or the mean of the two
// middle ones; 0 for no runs.
#include <algorithm>
#include <vector>

namespace mirel::bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace mirel::bench
