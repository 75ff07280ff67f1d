#pragma once
// The serial port the serial link keys the radio on: a port that is handed, with each CI-V
// transmit command it writes, the wish that frame carries. Whatever watches the port on the way
// (the window's WatchedPort) learns from the wish what was sent, and never reads it back out of
// the bytes.

#include "serial/serial_port.h"
#include "transmit/civ_frame.h"
#include "transmit/transmit_wish.h"

namespace kavu {

class CommandPort : public SerialPort {
 public:
  // Writes `frame`, the CI-V form of `wish`, as output() writes any bytes; true once it went out.
  [[nodiscard]] virtual bool outputCommand(const TransmitWish& wish, const CivFrame& frame) = 0;
};

}  // namespace kavu
