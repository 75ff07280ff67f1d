#pragma once
// The benchmark's picture: distributions of measured times drawn by gnuplot into an SVG file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavu::bench {

struct Distribution {
  std::string name;
  std::vector<double> values;  // us
};

// Draws each distribution as the share of requests done within a time (an empirical cumulative
// distribution, time on a logarithmic axis) into `svg`. nullopt when drawn; otherwise why not.
[[nodiscard]] std::optional<std::string> drawDistributions(
    const std::filesystem::path& svg, const std::string& title,
    const std::vector<Distribution>& distributions);

}  // namespace kavu::bench
