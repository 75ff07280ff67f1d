#pragma once
// kavu's main window as kavu-probe reaches it: its state (KAVU_STATUS), and its port let go for
// the search and taken back afterwards (KAVU_PORT, app/port_handover.h); and kavu started when it
// is not running.

#include <windows.h>

#include <optional>

#include "app/station_status.h"

namespace kavu::probe {

class KavuWindow {
 public:
  // The running kavu's window; nullopt when none is open.
  [[nodiscard]] static std::optional<KavuWindow> find();
  // kavu.exe from kavu-probe's own folder, started and waited for until its window answers;
  // nullopt when it is not there or does not come up.
  [[nodiscard]] static std::optional<KavuWindow> start();

  // The station's state; nullopt when the window does not answer.
  [[nodiscard]] std::optional<StationStatus> status() const;
  // The station's state once kavu has let go of its port, or taken it back on the settings
  // stored; nullopt when kavu refused or did not answer.
  [[nodiscard]] std::optional<StationStatus> stepAside() const;
  [[nodiscard]] std::optional<StationStatus> takeBack() const;

 private:
  explicit KavuWindow(HWND window) : window_(window) {}
  [[nodiscard]] std::optional<StationStatus> askPort(WPARAM request) const;
  HWND window_;
};

}  // namespace kavu::probe
