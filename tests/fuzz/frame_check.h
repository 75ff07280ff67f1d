#pragma once
// The one frame the program may ever write: FE FE <to> <from> 1C 00 <00|01> FD.

#include <cstdint>
#include <vector>

#include "check.h"

namespace kavu::fuzz {

inline void checkTransmitFrame(const std::vector<std::uint8_t>& frame, int radio, int controller,
                               int state) {
  const std::vector<std::uint8_t> expected = {
      0xFE, 0xFE, static_cast<std::uint8_t>(radio), static_cast<std::uint8_t>(controller),
      0x1C, 0x00, static_cast<std::uint8_t>(state), 0xFD};
  check(radio >= 0 && radio <= 255 && controller >= 0 && controller <= 255,
        "a frame only carries addresses that fit a byte");
  check(state == 0 || state == 1, "a frame only carries receive or transmit");
  check(frame == expected, "the frame is FE FE to from 1C 00 state FD, eight bytes");
}

}  // namespace kavu::fuzz
