#pragma once
// The window's icon tells the station's state at a glance, by colour and by shape, so that it can
// be read without telling red from green: receive is a plain green disc, transmit a red disc with
// a bold white "TX", a port that does not work a grey disc with a white slash, a radio that
// refused the transmit command an amber disc with a black "!", and a radio that did not answer at
// all an amber disc with a black "?" (a hook where "!" has a straight bar). The picture is computed
// here, pixel by pixel at the size asked for, so that every size is drawn for itself and never
// stretched.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transmit/indicator.h"
#include "transmit/radio_answer.h"

namespace kavu {

enum class IconState : std::uint8_t { Receive, Transmit, PortDown, RadioRefused, NoAnswer };
inline constexpr std::size_t kIconStateCount = 5;

// A port that does not work outweighs everything; a refusal or a missing answer outweighs the
// colour, since the radio did not do what the indicator shows.
[[nodiscard]] IconState iconStateFor(Colour indicator, bool portWorking, RadioAnswer lastAnswer);

struct IconColours {
  Colour disc;
  Colour mark;
};
[[nodiscard]] IconColours iconColours(IconState state);

// A square picture, row by row from the top, each pixel 0xAARRGGBB with premultiplied alpha (the
// layout of a 32-bit top-down DIB): transparent outside the disc, anti-aliased at every edge.
struct IconPixels {
  int size = 0;
  std::vector<std::uint32_t> argb;
};
[[nodiscard]] IconPixels renderStateIcon(IconState state, int size);

}  // namespace kavu
