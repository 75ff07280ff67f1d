#pragma once
// The radio's end of a pseudo-terminal line, played by the driver with the simulated radio's bus
// model (tools/sim-radio/civ_bus.h). A thread of its own reads the line as soon as anything
// arrives, so that each frame carries the moment it became readable at the radio; with answering
// on, it echoes every byte and answers FB, as a radio on a CI-V bus does. While it talks, a
// second thread broadcasts frequency and mode frames, as a radio with CI-V transceive on does
// while the operator tunes it.

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "civ_bus.h"
#include "driver/common_clock.h"
#include "wine/pty_radio.h"

namespace kavu::bench {

using Bytes = std::vector<std::uint8_t>;

// A complete frame and when it became readable at the radio.
struct Arrival {
  Nanoseconds at = 0;
  Bytes bytes;
};

[[nodiscard]] Bytes transmitFrame(std::uint8_t radioAddress, bool transmit);

class RadioEnd {
 public:
  RadioEnd(winetest::PtyRadio& line, std::uint8_t address);
  ~RadioEnd();
  RadioEnd(const RadioEnd&) = delete;
  RadioEnd& operator=(const RadioEnd&) = delete;

  // Echo and FB answers from the next bytes on; off at first (a silent radio).
  void setAnswering(bool answering) { answering_ = answering; }
  // Transceive broadcasts of some `bytesPerSecond` from now on (0: silent again). Frames go out
  // whole, evenly spaced: mostly frequencies, stepping as a tuning knob does, now and then the
  // mode.
  void setTalking(int bytesPerSecond);
  // Broadcast frames sent while talking, since the start.
  [[nodiscard]] std::size_t framesTalked() const { return framesTalked_; }

  [[nodiscard]] std::size_t frameCount() const;
  // Frame number `index` (counted from 0 since the start), once it has come.
  [[nodiscard]] std::optional<Arrival> waitForFrame(std::size_t index,
                                                    std::chrono::milliseconds within);
  // The first frame at or after `index` whose bytes are `bytes`.
  [[nodiscard]] std::optional<Arrival> waitForFrameLike(std::size_t index, const Bytes& bytes,
                                                        std::chrono::milliseconds within);
  [[nodiscard]] std::vector<Arrival> framesFrom(std::size_t index) const;

 private:
  void serve();
  void talk(int bytesPerSecond);
  void send(std::span<const std::uint8_t> bytes);

  winetest::PtyRadio& line_;
  std::uint8_t address_;
  sim::CivBus bus_;
  std::atomic<bool> answering_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;  // guards arrivals_
  std::condition_variable arrived_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;

  std::mutex sendMutex_;  // keeps answers and broadcasts whole on the line
  std::atomic<bool> stopTalking_{false};
  std::atomic<std::size_t> framesTalked_{0};
  std::thread talker_;
};

// Random bytes sent to the program as fast as it takes them, on a thread of its own.
class NoiseFlood {
 public:
  NoiseFlood(winetest::PtyRadio& line, std::size_t bytes, unsigned seed);
  ~NoiseFlood();
  NoiseFlood(const NoiseFlood&) = delete;
  NoiseFlood& operator=(const NoiseFlood&) = delete;

  // All bytes are in the line; the program may not have read them yet.
  [[nodiscard]] bool sent() const { return sent_; }
  // The line stalled: the program stopped reading.
  [[nodiscard]] bool failed() const { return failed_; }
  // Failed, or all sent and nothing left unread in the line.
  [[nodiscard]] bool drainedBy(const winetest::PtyRadio& line) const {
    return failed_ || (sent_ && line.unreadByProgram() == 0);
  }

 private:
  std::atomic<bool> sent_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// When the program under test first set the line's speed: that is when it has opened the port.
class LineSpeedWatch {
 public:
  explicit LineSpeedWatch(const winetest::PtyRadio& line);
  ~LineSpeedWatch();
  LineSpeedWatch(const LineSpeedWatch&) = delete;
  LineSpeedWatch& operator=(const LineSpeedWatch&) = delete;

  [[nodiscard]] std::optional<Nanoseconds> changedAt(std::chrono::milliseconds within);

 private:
  const winetest::PtyRadio& line_;
  speed_t initial_;
  std::atomic<bool> stop_{false};
  std::atomic<Nanoseconds> changedAt_{0};
  std::thread thread_;
};

}  // namespace kavu::bench
