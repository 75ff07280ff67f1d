#pragma once
// What the search needs of a serial port, and nothing more: open a COM port by number, set its
// baud rate, write a request, read what comes back within a time. The Win32 adapter is
// probe_line_win32.cpp; the tests use a fake bus of simulated radios.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kavu::probe {

using Bytes = std::vector<std::uint8_t>;
using Milliseconds = std::chrono::milliseconds;

// One open port. Destroying it closes the port, so no path out of the search leaves it open.
class ProbeLine {
 public:
  virtual ~ProbeLine() = default;
  // 8 data bits, no parity, 1 stop bit, no flow control, DTR and RTS low; false when refused.
  [[nodiscard]] virtual bool setBaudRate(std::uint32_t baud) = 0;
  // Throws away whatever has arrived and not been read.
  virtual void discardInput() = 0;
  // All bytes in one write; false when the line did not take them (device gone, stuck line).
  [[nodiscard]] virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // What arrives within `within`, returned as soon as anything has come; empty when nothing came.
  [[nodiscard]] virtual Bytes read(Milliseconds within) = 0;
  // True once kavu has opened this port too (it was free when this line opened): from then on
  // the line refuses rates and writes, so that kavu's line is not changed under it.
  [[nodiscard]] virtual bool takenByKavu() const = 0;
};

struct OpenResult {
  // DeviceMissing: the port is there but its device is not (a mapping to an unplugged adapter).
  // HeldByKavu: kavu has the port open; InUse: another program has.
  enum class Outcome { Opened, HeldByKavu, InUse, NotFound, DeviceMissing, Failed };
  Outcome outcome = Outcome::Failed;
  std::unique_ptr<ProbeLine> line;  // when Opened
  std::string reason;               // when Failed: the system's words
};

class LineOpener {
 public:
  virtual ~LineOpener() = default;
  [[nodiscard]] virtual OpenResult open(int comPort) = 0;
};

// The time the search measures its waits by. The real one is the steady clock; the fake bus of
// the tests moves its own clock by the time each read waits.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  [[nodiscard]] std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace kavu::probe
