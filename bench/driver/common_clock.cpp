/*
 * Puts the host's QueryPerformanceCounter readings on the driver's time line. calibrate() comes
 * first: it takes the counter's frequency from the host's answers and, only when the two clocks
 * differ, an offset. fromCounter() then applies both to later readings.
 */
#include "driver/common_clock.h"

#include <time.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace kavu::bench {
namespace {

// A counter of 10 MHz truncates up to 100 ns below the moment it was read.
constexpr Nanoseconds kTruncationSlack = 100;

struct Exchange {
  Nanoseconds roundTrip = 0;
  Nanoseconds counterMinusMidpoint = 0;
};

}  // namespace

Nanoseconds driverNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<Nanoseconds>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// At 10 MHz, counter 25,000,003 is 2 whole seconds plus 5,000,003 ticks: 2,500,000,300 ns.
Nanoseconds CommonClock::counterNanoseconds(std::int64_t counter) const {
  // Split so that counter * 1e9 cannot overflow.
  return counter / frequency_ * 1'000'000'000 + counter % frequency_ * 1'000'000'000 / frequency_;
}

Nanoseconds CommonClock::fromCounter(std::int64_t counter) const {
  return counterNanoseconds(counter) - offset_;
}

// exchanges must be at least 1, since both outcomes use the quickest reading. A single failed
// answer ends the calibration.
std::optional<CommonClock> CommonClock::calibrate(HostProgram& host, int exchanges) {
  std::optional<CommonClock> clock;
  std::vector<Exchange> seen;
  int inside = 0;
  for (int i = 0; i < exchanges; ++i) {
    const Nanoseconds before = driverNow();
    const auto reading = host.clock();
    const Nanoseconds after = driverNow();
    if (!reading || reading->second <= 0) return std::nullopt;
    // counterNanoseconds() needs the frequency, so the first answer creates the clock, with offset
    // 0 for now.
    if (!clock) clock = CommonClock(reading->second, 0, {});
    const Nanoseconds counter = clock->counterNanoseconds(reading->first);
    // Only the lower bound gets slack, because truncation can only make the counter read early.
    if (counter + kTruncationSlack >= before && counter <= after) ++inside;
    // The midpoint errs by at most half the round trip: counter 13000 between 1000 and 5000 gives
    // 10000 +/- 2000.
    seen.push_back({after - before, counter - (before + after) / 2});
  }
  std::sort(seen.begin(), seen.end(),
            [](const Exchange& a, const Exchange& b) { return a.roundTrip < b.roundTrip; });
  std::ostringstream text;
  if (inside == exchanges) {
    text << "QueryPerformanceCounter under Wine is CLOCK_MONOTONIC_RAW: " << inside << " of "
         << exchanges << " readings fell between the driver's readings around them (quickest "
         << seen.front().roundTrip / 1000.0 << " us)";
    clock->description_ = text.str();
    clock->sameClock_ = true;
    return clock;
  }
  // The quickest tenth bounds the offset best.
  const std::size_t quick = std::max<std::size_t>(1, seen.size() / 10);
  std::vector<Nanoseconds> offsets;
  for (std::size_t i = 0; i < quick; ++i) offsets.push_back(seen[i].counterMinusMidpoint);
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  // Of 200 exchanges the 20 quickest count, and their median keeps one outlier from moving the
  // offset.
  clock->offset_ = offsets[offsets.size() / 2];
  text << "QueryPerformanceCounter is not CLOCK_MONOTONIC_RAW here (" << inside << " of "
       << exchanges << " readings inside the driver's bracket); offset estimated as "
       << clock->offset_ / 1000.0 << " us +/- " << seen.front().roundTrip / 2000.0 << " us";
  clock->description_ = text.str();
  return clock;
}

}  // namespace kavu::bench
