#include "serial/received_data_drain.h"

namespace kavu {

void drainReceivedData(SerialPort& port) {
  std::optional<std::int16_t> event = port.commEvent();
  if (event != kCommEventDataReceived) return;
  [[maybe_unused]] auto dropped = port.input();
}

}  // namespace kavu
