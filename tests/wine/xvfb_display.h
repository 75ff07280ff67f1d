#pragma once
// A private X server (Xvfb) on a free display number, for tests of programs with windows.

#include <sys/types.h>

#include <string>

namespace kavu::winetest {

class XvfbDisplay {
 public:
  // Starts Xvfb and waits until it accepts clients; throws std::runtime_error if it cannot.
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", for DISPLAY.
  [[nodiscard]] const std::string& name() const { return name_; }

  [[nodiscard]] static bool available();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace kavu::winetest
