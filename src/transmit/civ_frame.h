#pragma once
// The Icom CI-V transmit command: FE FE <to> <from> 1C 00 <00 receive | 01 transmit> FD.
// Three of its eight bytes are often 00, so it is a counted array, never a string.

#include <array>
#include <cstdint>

namespace kavu {

using CivFrame = std::array<std::uint8_t, 8>;

inline constexpr std::uint8_t kCivPreamble = 0xFE;
inline constexpr std::uint8_t kCivEndOfMessage = 0xFD;
inline constexpr std::uint8_t kCivTransmitCommand = 0x1C;
inline constexpr std::uint8_t kCivTransmitStateSubCommand = 0x00;
inline constexpr std::uint8_t kDefaultControllerAddress = 0xE0;  // 224

constexpr CivFrame buildTransmitFrame(std::uint8_t radio, std::uint8_t controller, bool transmit) {
  return {kCivPreamble,
          kCivPreamble,
          radio,
          controller,
          kCivTransmitCommand,
          kCivTransmitStateSubCommand,
          std::uint8_t{transmit ? std::uint8_t{1} : std::uint8_t{0}},
          kCivEndOfMessage};
}

}  // namespace kavu
