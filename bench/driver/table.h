#pragma once
// The benchmark's result table: one row per figure, kavu beside its reference.

#include <ostream>
#include <string>
#include <vector>

namespace kavu::bench {

struct Row {
  std::string figure;
  std::string kavu;
  std::string reference;
  std::string ratio;
  std::string goal;     // empty: informational
  std::string verdict;  // "met", "MISSED", or empty
};

// A Markdown table, so that a run's output can go into docs/PERFORMANCE.md as it is.
void printTable(std::ostream& out, const std::vector<Row>& rows);

// Fixed-point text with `decimals` digits.
[[nodiscard]] std::string fixed(double value, int decimals);

}  // namespace kavu::bench
