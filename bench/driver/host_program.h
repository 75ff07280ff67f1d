#pragma once
// The suites' probe.exe playing the benchmark's host under Wine, as the driver talks to it (its
// commands are listed in tests/wine/probe/main_win32.cpp). Its answers carry
// QueryPerformanceCounter readings; CommonClock turns them into the driver's time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "wine/wine_process.h"

namespace kavu::bench {

// The counter readings around one host request.
struct SendTimes {
  std::int64_t before = 0;
  std::int64_t after = 0;
};

class HostProgram {
 public:
  // Starts it; throws std::runtime_error when it cannot be started.
  HostProgram(const std::filesystem::path& program, const winetest::WineProcess::Options& options);

  // The raw answer line, or nullopt when none came in time.
  [[nodiscard]] std::optional<std::string> ask(const std::string& line,
                                               std::chrono::milliseconds within);

  [[nodiscard]] std::optional<SendTimes> send(const std::string& target, int command, int state);
  [[nodiscard]] std::optional<SendTimes> burst(const std::string& target, int count);
  // The counter at the first look that found the window visible.
  [[nodiscard]] std::optional<std::int64_t> shown(const std::string& target,
                                                  std::chrono::milliseconds within);
  [[nodiscard]] bool gone(const std::string& target, std::chrono::milliseconds within);
  [[nodiscard]] bool close(const std::string& target);
  // How many windows the target's process has, all of them (the user objects it holds).
  [[nodiscard]] std::optional<long long> windowCount(const std::string& target);
  [[nodiscard]] bool storeSetting(const std::string& section, const std::string& key,
                                  const std::string& text);
  [[nodiscard]] bool clearSettings();
  // Counter and frequency.
  [[nodiscard]] std::optional<std::pair<std::int64_t, std::int64_t>> clock();

 private:
  winetest::WineProcess process_;
};

}  // namespace kavu::bench
