#pragma once
// `ptt`: the one operation that keys and unkeys the radio and lets the host close the program.

#include <cstdint>

#include "serial/serial_port.h"
#include "settings/settings_store.h"
#include "transmit/civ_frame.h"
#include "transmit/indicator.h"

namespace kavu {

// Host commands (wParam) and transmit states (lParam).
inline constexpr std::int32_t kCommandSetTransmitState = 0;
inline constexpr std::int32_t kCommandExit = 1;
inline constexpr std::int32_t kStateReceive = 0;
inline constexpr std::int32_t kStateTransmit = 1;

// Asks the main window to close; the window decides when (never while a caller below it still
// needs the window).
class CloseRequest {
 public:
  virtual ~CloseRequest() = default;
  virtual void requestClose() = 0;
};

class TransmitControl {
 public:
  TransmitControl(SettingsStore& store, SerialPort& port, Indicator& indicator, CloseRequest& close)
      : store_(store), port_(port), indicator_(indicator), close_(close) {}

  // Reloads `radioAddress` from the store, then: (0,0) sends the receive frame and shows green,
  // (0,1) sends the transmit frame and shows red, (1,any) asks the window to close; every other
  // pair does nothing. A frame whose address does not fit a byte, or that the port does not take,
  // is not sent and leaves the indicator as it was.
  void ptt(const std::int32_t& command, const std::int32_t& state);

  // Unkeys a keyed transmitter before the window goes: when the indicator shows red, sends the
  // receive frame (address read as `ptt` reads it). Best effort; closing goes on regardless.
  void releaseBeforeClose();

  std::int16_t radioAddress = 0;
  std::int16_t controllerAddress = 0;

 private:
  [[nodiscard]] bool reloadRadioAddress();
  bool sendTransmitState(bool transmit);  // false when nothing was sent

  SettingsStore& store_;
  SerialPort& port_;
  Indicator& indicator_;
  CloseRequest& close_;
};

}  // namespace kavu
