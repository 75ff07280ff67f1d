#pragma once
// `ptt`: the one operation that keys and unkeys the radio and lets the host close the program.

#include <cstdint>
#include <functional>
#include <optional>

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
  // is not sent and leaves the indicator as it was. One exception keeps a keyed radio from being
  // left on the air: while the indicator is red, a receive frame whose stored address does not
  // give a byte goes to the radio the transmit frame went to.
  void ptt(const std::int32_t& command, const std::int32_t& state);

  // Unkeys a keyed transmitter before the window goes: when the indicator shows red, sends the
  // receive frame (addressed as `ptt` addresses it). Best effort; closing goes on regardless.
  void releaseBeforeClose();

  // A receive frame is owed while the last frame written was transmit and a later receive request
  // could not be written (the port failed it, the device went away). Any later transmit request
  // cancels the debt: the last wish then is transmit.
  [[nodiscard]] bool receiveOwed() const { return owedReceive_.has_value(); }
  // Writes the owed receive frame once more; when the port takes it the indicator turns green and
  // nothing is owed any more. Does nothing while nothing is owed. The only frame kavu ever writes
  // without a request.
  void retryOwedReceive();
  // Called whenever receiveOwed() changes.
  std::function<void()> onReceiveOwedChange;

  std::int16_t radioAddress = 0;
  std::int16_t controllerAddress = 0;

 private:
  [[nodiscard]] bool reloadRadioAddress();
  // The destination of a frame for this request, if it has one.
  [[nodiscard]] std::optional<std::uint8_t> destination(bool addressRead, bool transmit) const;
  bool sendTransmitState(bool addressRead, bool transmit);  // false when nothing was sent
  [[nodiscard]] bool written(const CivFrame& frame);
  void owe(std::optional<CivFrame> frame);

  SettingsStore& store_;
  SerialPort& port_;
  Indicator& indicator_;
  CloseRequest& close_;
  // Where the last transmit frame written went, while no receive frame has been written since.
  std::optional<std::uint8_t> keyedRadio_;
  std::optional<CivFrame> owedReceive_;
};

}  // namespace kavu
