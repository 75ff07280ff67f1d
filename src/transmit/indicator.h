#pragma once
// The TX indicator's fill colour is the program's only record of the transmit state.

#include <cstdint>

namespace kavu {

// A 32-bit colour value: red in the low byte, then green, then blue (the Windows layout).
using Colour = std::uint32_t;

constexpr Colour rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return Colour{red} | (Colour{green} << 8) | (Colour{blue} << 16);
}

inline constexpr Colour kReceiveGreen = rgb(0, 255, 0);
inline constexpr Colour kTransmitRed = rgb(255, 0, 0);

class Indicator {
 public:
  virtual ~Indicator() = default;
  virtual Colour fillColour() const = 0;
  virtual void setFillColour(Colour colour) = 0;
};

}  // namespace kavu
