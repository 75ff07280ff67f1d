#pragma once
// One time line for the driver and the programs under Wine.
//
// The driver reads CLOCK_MONOTONIC_RAW. Wine 8 derives QueryPerformanceCounter from the same clock
// (in 100 ns ticks), so a counter reading taken by a Windows program converts to the driver's time
// without an offset. calibrate() does not take that on trust: it brackets counter readings between
// two driver readings, and when they do not all fall inside, it estimates the offset from the
// quickest exchanges instead and says so.

#include <cstdint>
#include <optional>
#include <string>

#include "driver/host_program.h"

namespace kavu::bench {

using Nanoseconds = std::int64_t;

[[nodiscard]] Nanoseconds driverNow();

class CommonClock {
 public:
  // From `exchanges` "clock" requests to the host; nullopt when it does not answer.
  [[nodiscard]] static std::optional<CommonClock> calibrate(HostProgram& host, int exchanges);

  [[nodiscard]] Nanoseconds fromCounter(std::int64_t counter) const;
  // How the clock was found, for the report.
  [[nodiscard]] const std::string& description() const { return description_; }
  // Whether every reading fell inside its bracket, so that no offset was needed.
  [[nodiscard]] bool sameClock() const { return sameClock_; }

 private:
  CommonClock(std::int64_t frequency, Nanoseconds offset, std::string description)
      : frequency_(frequency), offset_(offset), description_(std::move(description)) {}

  [[nodiscard]] Nanoseconds counterNanoseconds(std::int64_t counter) const;

  std::int64_t frequency_;
  Nanoseconds offset_;  // counter time minus driver time
  bool sameClock_ = false;
  std::string description_;
};

}  // namespace kavu::bench
