#include "app/state_icon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kavu {
namespace {

using enum IconState;
using enum RadioAnswer;

TEST(StateIcon, StateFollowsIndicatorPortAndAnswer) {
  struct Case {
    Colour indicator;
    bool portWorking;
    RadioAnswer answer;
    IconState icon;
  };
  const Colour kOther = rgb(0, 0, 255);
  const Case cases[] = {
      {kReceiveGreen, true, None, Receive},
      {kTransmitRed, true, None, Transmit},
      {kReceiveGreen, true, Accepted, Receive},
      {kTransmitRed, true, Accepted, Transmit},
      {kReceiveGreen, true, Refused, RadioRefused},
      {kTransmitRed, true, Refused, RadioRefused},
      {kReceiveGreen, false, None, PortDown},
      {kTransmitRed, false, None, PortDown},
      {kTransmitRed, false, Refused, PortDown},
      {kReceiveGreen, false, Accepted, PortDown},
      {kOther, true, None, Receive},
      {kReceiveGreen, true, Missing, NoAnswer},
      {kTransmitRed, true, Missing, NoAnswer},
      {kTransmitRed, false, Missing, PortDown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iconStateFor(c.indicator, c.portWorking, c.answer), c.icon)
        << "indicator " << std::hex << c.indicator << " port " << c.portWorking << " answer "
        << static_cast<int>(c.answer);
  }
}

struct Pixel {
  int r, g, b, a;
};

Pixel pixelAt(const IconPixels& icon, double x, double y) {
  const int column = static_cast<int>(x * icon.size), row = static_cast<int>(y * icon.size);
  const std::uint32_t p = icon.argb.at(static_cast<std::size_t>(row * icon.size + column));
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
          static_cast<int>(p & 0xFF), static_cast<int>(p >> 24)};
}

bool near(const Pixel& pixel, Colour colour) {
  constexpr int kTolerance = 40;
  return pixel.a == 255 && std::abs(pixel.r - static_cast<int>(colour & 0xFF)) <= kTolerance &&
         std::abs(pixel.g - static_cast<int>((colour >> 8) & 0xFF)) <= kTolerance &&
         std::abs(pixel.b - static_cast<int>((colour >> 16) & 0xFF)) <= kTolerance;
}

// Points (in parts of the icon's width) that a mark covers, and points of plain disc, at every
// size Windows asks for from 96 to 384 dots per inch, small and big.
TEST(StateIcon, MarksShowInThePixelsAtEverySize) {
  struct Spot {
    double x, y;
    bool mark;  // else plain disc
  };
  struct Case {
    IconState state;
    std::vector<Spot> spots;
  };
  const Case cases[] = {
      {Receive, {{0.5, 0.5, false}, {0.3, 0.3, false}, {0.7, 0.7, false}, {0.3, 0.6, false}}},
      // T's stem, T's bar, the crossing of the X, an arm of the X; disc above and below.
      {Transmit,
       {{0.30, 0.60, true},
        {0.20, 0.33, true},
        {0.70, 0.50, true},
        {0.58, 0.33, true},
        {0.50, 0.15, false},
        {0.50, 0.85, false}}},
      // On the slash, and the disc on both sides of it.
      {PortDown,
       {{0.50, 0.50, true}, {0.35, 0.35, true}, {0.30, 0.70, false}, {0.70, 0.30, false}}},
      // The bar and the dot of "!", the disc beside them; where "?" has its hook, plain disc.
      {RadioRefused,
       {{0.50, 0.35, true},
        {0.50, 0.40, true},
        {0.50, 0.77, true},
        {0.25, 0.50, false},
        {0.75, 0.50, false},
        {0.33, 0.36, false},
        {0.67, 0.36, false}}},
      // "?": the top, both sides of its hook and the hole inside it, the gap at its lower left,
      // the stem and the dot. Where "!" has its bar, the hole; where the hook is, "!" has disc.
      {NoAnswer,
       {{0.50, 0.19, true},
        {0.33, 0.36, true},
        {0.67, 0.36, true},
        {0.50, 0.40, false},
        {0.36, 0.47, false},
        {0.50, 0.58, true},
        {0.50, 0.79, true},
        {0.25, 0.60, false}}},
  };
  for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128}) {
    for (const Case& c : cases) {
      const IconPixels icon = renderStateIcon(c.state, size);
      ASSERT_EQ(icon.size, size);
      const IconColours colours = iconColours(c.state);
      for (const Spot& spot : c.spots) {
        EXPECT_TRUE(near(pixelAt(icon, spot.x, spot.y), spot.mark ? colours.mark : colours.disc))
            << "state " << static_cast<int>(c.state) << " size " << size << " at " << spot.x << ","
            << spot.y << (spot.mark ? " mark" : " disc");
      }
      EXPECT_EQ(pixelAt(icon, 0.0, 0.0).a, 0) << "corners are transparent, size " << size;
      EXPECT_EQ(pixelAt(icon, 0.99, 0.99).a, 0) << "size " << size;
    }
  }
}

// The edge of the disc is smoothed: pixels the circle cuts are partly covered, not all or nothing.
TEST(StateIcon, EdgesAreAntiAliased) {
  for (int size : {16, 32, 48}) {
    const IconPixels icon = renderStateIcon(Receive, size);
    int partial = 0;
    for (std::uint32_t p : icon.argb) {
      const std::uint32_t alpha = p >> 24;
      if (alpha > 0 && alpha < 255) ++partial;
      // Premultiplied: no colour channel exceeds alpha.
      EXPECT_LE((p >> 8) & 0xFF, alpha);
    }
    EXPECT_GE(partial, size) << "size " << size;
  }
}

TEST(StateIcon, MarkColoursDifferFromTheDisc) {
  EXPECT_EQ(iconColours(Transmit).mark, rgb(255, 255, 255));
  EXPECT_EQ(iconColours(Receive).disc, kReceiveGreen);
  EXPECT_EQ(iconColours(Transmit).disc, kTransmitRed);
  EXPECT_EQ(renderStateIcon(Receive, 0).argb.size(), 0u);
  // "No answer" is amber like NG: both say the radio did not do what was asked; the marks tell
  // them apart.
  EXPECT_EQ(iconColours(NoAnswer).disc, iconColours(RadioRefused).disc);
  EXPECT_EQ(iconColours(NoAnswer).mark, rgb(0, 0, 0));
}

}  // namespace
}  // namespace kavu
