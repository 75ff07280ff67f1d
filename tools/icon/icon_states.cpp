// icon-states: writes the picture of the window's icon states that README.md shows
// (docs/icon-states.png, by make-icon-states.sh) as a PAM image with alpha on standard output:
// one column per state, one row per size, each icon drawn by renderStateIcon at that size.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/state_icon.h"

namespace {

constexpr int kSizes[] = {16, 24, 32, 48};
constexpr int kCell = 60;  // width of a column
constexpr int kGap = 12;   // between rows

// renderStateIcon's pixels are premultiplied; a PAM image is not.
std::uint8_t unpremultiplied(std::uint32_t pixel, int shift) {
  const std::uint32_t alpha = pixel >> 24;
  if (alpha == 0) return 0;
  const std::uint32_t channel = (pixel >> shift) & 0xFF;
  return static_cast<std::uint8_t>((channel * 255 + alpha / 2) / alpha);
}

}  // namespace

int main() {
  using kavu::IconState;
  constexpr int states = static_cast<int>(kavu::kIconStateCount);
  int height = kGap;
  for (int size : kSizes) height += size + kGap;
  const int width = states * kCell;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width * height * 4), 0);
  int top = kGap;
  for (int size : kSizes) {
    for (int state = 0; state < states; ++state) {
      const kavu::IconPixels icon = kavu::renderStateIcon(static_cast<IconState>(state), size);
      const int left = state * kCell + (kCell - size) / 2;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          const std::uint32_t p = icon.argb[static_cast<std::size_t>(y * size + x)];
          std::uint8_t* out = &image[static_cast<std::size_t>(((top + y) * width + left + x) * 4)];
          out[0] = unpremultiplied(p, 16);
          out[1] = unpremultiplied(p, 8);
          out[2] = unpremultiplied(p, 0);
          out[3] = static_cast<std::uint8_t>(p >> 24);
        }
      }
    }
    top += size + kGap;
  }
  std::printf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width,
              height);
  std::fwrite(image.data(), 1, image.size(), stdout);
  return 0;
}
