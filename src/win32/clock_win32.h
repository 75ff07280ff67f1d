#pragma once
// The time the view's pacers count in: microseconds of the performance counter, without the
// overflow that now * 1'000'000 / frequency would meet after some days of uptime.

#include <windows.h>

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

}  // namespace kavu::win32
