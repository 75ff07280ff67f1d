#pragma once
// The radio's answer to our transmit command, picked out of what the port receives. A CI-V radio
// acknowledges a command addressed to it with FE FE <controller> <radio> FB FD ("OK") or refuses it
// with FA instead of FB ("NG"): models without the transmit command refuse it. Watching for that
// never sends anything and never changes what is done with the bytes: they are still dropped.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kavu {

enum class RadioAnswer : std::uint8_t { None, Accepted, Refused };

inline constexpr std::uint8_t kCivOk = 0xFB;
inline constexpr std::uint8_t kCivNg = 0xFA;
inline constexpr std::uint8_t kCivCollision = 0xFC;  // jammer code sent over a collision
inline constexpr std::uint8_t kCivBroadcastAddress = 0x00;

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
