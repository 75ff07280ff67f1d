#pragma once
// What the native Wine suites share beside the processes: waiting for a condition with a deadline
// (never a bare sleep), and a rectangle of screen pixels as the probes report it.

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

namespace kavu::winetest {

// Polls `holds` until it is true or the time is up; true if it held.
inline bool eventually(const std::function<bool()>& holds,
                       std::chrono::milliseconds within = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  [[nodiscard]] int width() const { return right - left; }
  [[nodiscard]] int height() const { return bottom - top; }
  [[nodiscard]] int centreX() const { return (left + right) / 2; }
  [[nodiscard]] int centreY() const { return (top + bottom) / 2; }
  friend bool operator==(const Rect&, const Rect&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << '(' << r.left << ',' << r.top << ")-(" << r.right << ',' << r.bottom << ')';
  }
};

}  // namespace kavu::winetest
