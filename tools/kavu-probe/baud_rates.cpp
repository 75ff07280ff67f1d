// The texts that name the rates the search tries, made from the one list of them (kBaudRates).
#include "search.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kavu::probe {

std::string baudRateList() {
  std::vector<std::uint32_t> rates(kBaudRates.begin(), kBaudRates.end());
  std::ranges::sort(rates);
  std::string text;
  for (std::uint32_t rate : rates) text += (text.empty() ? "" : ", ") + std::to_string(rate);
  return text;
}

std::string baudRateRange() {
  return std::to_string(std::ranges::min(kBaudRates)) + " to " +
         std::to_string(std::ranges::max(kBaudRates));
}

}  // namespace kavu::probe
