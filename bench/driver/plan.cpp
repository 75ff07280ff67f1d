#include "driver/plan.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace kavu::bench {

Plan smokePlan() {
  Plan plan;
  plan.smoke = true;
  plan.requests = 20;
  plan.rigRequests = 6;
  plan.burst = 200;
  plan.idleSeconds = 2;
  plan.floodBytes = 64 * 1024;
  plan.floodRequests = 4;
  plan.starts = 1;
  plan.memoryRequests = 200;
  return plan;
}

namespace {

std::optional<long long> numberArgument(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Plan> parsePlan(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  Plan plan =
      std::find(words.begin(), words.end(), "--short") != words.end() ? smokePlan() : Plan{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--short") continue;
    if (words[i] == "--figures" && i + 1 < words.size()) {
      plan.figures = std::string(words[++i]);
      continue;
    }
    if (words[i] == "--plot" && i + 1 < words.size()) {
      plan.plot = std::string(words[++i]);
      continue;
    }
    const std::optional<long long> value =
        i + 1 < words.size() ? numberArgument(words[i + 1]) : std::nullopt;
    if (!value) return std::nullopt;
    const std::string_view name = words[i++];
    if (name == "--requests") {
      plan.requests = static_cast<int>(*value);
    } else if (name == "--rig-requests") {
      plan.rigRequests = static_cast<int>(*value);
    } else if (name == "--burst") {
      plan.burst = static_cast<int>(*value);
    } else if (name == "--idle-seconds") {
      plan.idleSeconds = static_cast<int>(*value);
    } else if (name == "--flood-bytes") {
      plan.floodBytes = static_cast<std::size_t>(*value);
    } else if (name == "--flood-requests") {
      plan.floodRequests = static_cast<int>(*value);
    } else if (name == "--starts") {
      plan.starts = static_cast<int>(*value);
    } else if (name == "--spacing-us") {
      plan.spacing = std::chrono::microseconds(*value);
    } else if (name == "--gap-us") {
      plan.gap = std::chrono::microseconds(*value);
    } else {
      return std::nullopt;
    }
  }
  return plan;
}

}  // namespace kavu::bench
