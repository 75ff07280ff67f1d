#pragma once
// Summaries of measured times: medians and tails, never a single reading.

#include <cstddef>
#include <vector>

namespace kavu::bench {

struct Summary {
  std::size_t count = 0;
  double p50 = 0;
  double p99 = 0;
  double min = 0;
  double max = 0;
};

// Nearest-rank percentiles of the values (any unit); all zero for no values.
[[nodiscard]] Summary summarize(std::vector<double> values);

}  // namespace kavu::bench
