#pragma once
#include "serial/serial_port.h"

namespace kavu {

// The handler of OnComm: whatever the radio sends is read and dropped unexamined, so that answers
// and echoes never pile up. Any event other than data received is ignored.
void drainReceivedData(SerialPort& port);

}  // namespace kavu
