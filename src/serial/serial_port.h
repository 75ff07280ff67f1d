#pragma once
// The serial port layer: the operations of the serial communications control that the program
// relies on. Every operation succeeds or reports failure to its caller, and a failed operation
// leaves the port as it was (number, settings, open state).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "serial/line_settings.h"

namespace kavu {

// Kinds of communication event; the program acts on DataReceived alone.
inline constexpr std::int16_t kCommEventDataReceived = 2;

// Why an operation failed, for the adapter's own decisions (reopen after a lost device) and for
// tests; the user never sees these.
enum class PortError {
  None,
  NotOpen,          // output while closed
  NotFound,         // no such device
  AccessDenied,     // another program holds the port
  InvalidArgument,  // a settings text or port number the port cannot take
  TimedOut,         // the line did not take the bytes in time
  DeviceGone,       // the device vanished while open (unplugged)
  Failed,           // anything else
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // CommPort: the port number the next open uses (1 = COM1). Writing it leaves the port closed.
  [[nodiscard]] virtual bool setCommPort(std::int16_t number) = 0;
  [[nodiscard]] virtual std::optional<std::int16_t> commPort() = 0;

  // Settings: "baud,parity,data bits,stop bits" for the next open.
  [[nodiscard]] virtual bool setSettings(std::string_view settings) = 0;
  [[nodiscard]] virtual std::optional<LineSettings> settings() = 0;

  // PortOpen.
  [[nodiscard]] virtual std::optional<bool> portOpen() = 0;
  [[nodiscard]] virtual bool setPortOpen(bool open) = 0;

  // Output: sends the bytes unchanged, in order, in one write; fails while closed.
  [[nodiscard]] virtual bool output(std::span<const std::uint8_t> bytes) = 0;

  // Input: takes everything received and not yet read out of the receive buffer.
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> input() = 0;

  // CommEvent: the kind of the event that OnComm is reporting.
  [[nodiscard]] virtual std::optional<std::int16_t> commEvent() = 0;

  // OnComm: raised on the window's thread, never on a thread of the port layer.
  virtual void setOnComm(std::function<void()> handler) = 0;

  // Why the last failed operation failed.
  [[nodiscard]] virtual PortError lastError() const = 0;
};

}  // namespace kavu
