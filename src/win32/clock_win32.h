#pragma once
// The time the pacers (app/pacing.h) count in: microseconds of the performance counter, without
// the overflow that now * 1'000'000 / frequency would meet after some days of uptime; and a paced
// delay as SetTimer takes it.

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace kavu::win32 {

inline std::int64_t microsecondsNow() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  const std::int64_t perSecond = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
  return now.QuadPart / perSecond * 1'000'000 + now.QuadPart % perSecond * 1'000'000 / perSecond;
}

// `delayMicroseconds` in the whole milliseconds of SetTimer, rounded up (a timer that fired early
// would find its frame or deadline not yet come), and at least the system's minimum.
inline UINT timerMilliseconds(std::int64_t delayMicroseconds) {
  const auto ms = static_cast<UINT>((delayMicroseconds + 999) / 1000);
  return (std::max)(ms, UINT{USER_TIMER_MINIMUM});
}

}  // namespace kavu::win32
