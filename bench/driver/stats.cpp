#include "driver/stats.h"

#include <algorithm>
#include <cmath>

namespace kavu::bench {
namespace {

double nearestRank(const std::vector<double>& sorted, double fraction) {
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

Summary summarize(std::vector<double> values) {
  Summary summary;
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  summary.count = values.size();
  summary.p50 = nearestRank(values, 0.50);
  summary.p99 = nearestRank(values, 0.99);
  summary.min = values.front();
  summary.max = values.back();
  return summary;
}

}  // namespace kavu::bench
