#pragma once
// The radio's answer to our transmit command, picked out of what the port receives. A CI-V radio
// acknowledges a command addressed to it with FE FE <controller> <radio> FB FD ("OK") or refuses it
// with FA instead of FB ("NG"): models without the transmit command refuse it. Watching for that
// never sends anything and never changes what is done with the bytes: they are still dropped.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "serial/line_settings.h"

namespace kavu {

// Missing: the radio the command was addressed to gave neither OK nor NG within
// answerDueWithinMs; the recogniser itself never concludes it, the watch of the port does.
enum class RadioAnswer : std::uint8_t { None, Accepted, Refused, Missing };

inline constexpr std::uint8_t kCivOk = 0xFB;
inline constexpr std::uint8_t kCivNg = 0xFA;
inline constexpr std::uint8_t kCivCollision = 0xFC;  // jammer code sent over a collision
inline constexpr std::uint8_t kCivBroadcastAddress = 0x00;

// How long a radio's OK or NG may take after our command has been handed to the port: the
// command's own time on the line, its echo on a one-wire bus (or a radio's echo back on USB), and
// the answer, all at the line's speed, plus the radio's turnaround. Icom radios answer within a
// few tens of milliseconds; the allowance also covers a USB adapter's latency and a busy machine,
// so that a radio that does answer is never taken for a silent one. At 9600 baud it is 323 ms.
inline constexpr std::uint32_t kRadioTurnaroundMs = 300;
inline constexpr std::uint32_t kBytesOnTheLineForAnAnswer = 8 + 8 + 6;  // command, echo, OK/NG
[[nodiscard]] std::uint32_t answerDueWithinMs(const LineSettings& line);

class RadioAnswerRecogniser {
 public:
  // Our command has gone from `controller` to `radio`: the next OK or NG from that radio to us is
  // its answer. Radios do not answer the broadcast address, so nothing is expected then.
  void commandSent(std::uint8_t radio, std::uint8_t controller);

  // Bytes as they came off the line, in any pieces. Gives the answer when one completes in them;
  // one answer per command. The echo of our own frame, frames between other stations, broken
  // frames and noise give nothing.
  [[nodiscard]] std::optional<RadioAnswer> received(std::span<const std::uint8_t> bytes);

 private:
  struct Expected {
    std::uint8_t radio;
    std::uint8_t controller;
  };
  enum class Parse : std::uint8_t { Idle, Preamble, Body };

  [[nodiscard]] std::optional<RadioAnswer> frameEnded();

  // The longest frame a radio sends is far shorter; a longer run without FD is no frame.
  static constexpr std::size_t kLongestBody = 64;

  std::optional<Expected> expected_;
  Parse parse_ = Parse::Idle;
  std::vector<std::uint8_t> body_;  // destination, source, command and data of the frame so far
};

}  // namespace kavu
