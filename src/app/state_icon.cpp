#include "app/state_icon.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavu {
namespace {

// Shapes in a unit square (0..1 across and down), so that one description serves every size.
struct Point {
  double x, y;
};

// A stroke with flat ends from a to b, `width` wide.
struct Stroke {
  Point a, b;
  double width;
};

struct Box {
  double left, top, right, bottom;
};

// The distance between two points. Not std::hypot: its care for overflow costs several times the
// whole drawing under MinGW's runtime, and the first icon is drawn while the window is made. At
// these magnitudes the plain root gives the same pixels on x86-64 at every size (a 32-bit x87
// build rounds a few edge pixels differently, as it did before).
double distance(Point a, Point b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

bool inside(const Box& box, Point p) {
  return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

bool inside(const Stroke& stroke, Point p) {
  const double dx = stroke.b.x - stroke.a.x, dy = stroke.b.y - stroke.a.y;
  const double length = distance(stroke.a, stroke.b);
  const double along = ((p.x - stroke.a.x) * dx + (p.y - stroke.a.y) * dy) / length;
  const double across = ((p.x - stroke.a.x) * dy - (p.y - stroke.a.y) * dx) / length;
  return along >= 0 && along <= length && std::abs(across) <= stroke.width / 2;
}

constexpr double kPi = 3.14159265358979323846;
constexpr Point kCentre{0.5, 0.5};
constexpr double kRadius = 0.5;
constexpr double kRimWidth = 0.07;  // a darker rim keeps the disc apart from any taskbar colour

bool insideCircle(Point p, double radius) {
  return distance(p, kCentre) <= radius;
}

// Bold letters, strokes an eighth of the icon wide: two pixels at 16 x 16.
constexpr double kStroke = 0.135;

// "TX" between 0.30 and 0.70 down.
constexpr std::array<Box, 2> kLetterT{
    {{0.13, 0.29, 0.47, 0.29 + kStroke}, {0.30 - kStroke / 2, 0.29, 0.30 + kStroke / 2, 0.71}}};
constexpr Box kLetterXBox{0.52, 0.29, 0.88, 0.71};
constexpr std::array<Stroke, 2> kLetterX{
    {{{0.52, 0.25}, {0.88, 0.75}, kStroke}, {{0.88, 0.25}, {0.52, 0.75}, kStroke}}};

// The slash of "not available", corner to corner within the rim.
constexpr Stroke kSlash{{0.20, 0.20}, {0.80, 0.80}, 0.16};

// "!": a bar and a dot.
constexpr Box kBang{0.5 - kStroke / 2 - 0.01, 0.17, 0.5 + kStroke / 2 + 0.01, 0.60};
constexpr Point kBangDot{0.5, 0.77};
constexpr double kBangDotRadius = 0.085;

// "?": a hook (a ring open at its lower left), a short stem below it, and the dot of "!".
constexpr Point kHookCentre{0.5, 0.36};
constexpr double kHookRadius = 0.17;  // to the middle of the stroke
constexpr double kHookOpenFrom = 0.50 * kPi, kHookOpenTo = 0.86 * kPi;  // clockwise from 3 o'clock
constexpr Box kHookStem{0.5 - kStroke / 2, kHookCentre.y + kHookRadius - 0.02, 0.5 + kStroke / 2,
                        0.64};
constexpr Point kQuestionDot{0.5, 0.79};

bool insideHook(Point p) {
  const double dx = p.x - kHookCentre.x, dy = p.y - kHookCentre.y;
  if (std::abs(distance(p, kHookCentre) - kHookRadius) > kStroke / 2) return false;
  const double angle = std::atan2(dy, dx);  // y grows downwards: pi/2 is straight down
  return angle < kHookOpenFrom || angle > kHookOpenTo;
}

bool insideMark(IconState state, Point p) {
  switch (state) {
    case IconState::Receive:
      return false;
    case IconState::Transmit:
      return inside(kLetterT[0], p) || inside(kLetterT[1], p) ||
             (inside(kLetterXBox, p) && (inside(kLetterX[0], p) || inside(kLetterX[1], p)));
    case IconState::PortDown:
      return inside(kSlash, p);
    case IconState::RadioRefused:
      return inside(kBang, p) || distance(p, kBangDot) <= kBangDotRadius;
    case IconState::NoAnswer:
      return insideHook(p) || inside(kHookStem, p) || distance(p, kQuestionDot) <= kBangDotRadius;
  }
  return false;
}

Colour darker(Colour colour) {
  auto channel = [colour](int shift) {
    return static_cast<std::uint8_t>(((colour >> shift) & 0xFF) * 6 / 10);
  };
  return rgb(channel(0), channel(8), channel(16));
}

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // premultiplied
  void add(Colour colour, double weight) {
    r += weight * static_cast<double>(colour & 0xFF);
    g += weight * static_cast<double>((colour >> 8) & 0xFF);
    b += weight * static_cast<double>((colour >> 16) & 0xFF);
    a += weight * 255.0;
  }
};

std::uint32_t packed(const Rgba& c) {
  auto byte = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Samples per pixel along each axis: enough for smooth edges on a few hundred pixels.
constexpr int kSamples = 6;

}  // namespace

IconState iconStateFor(Colour indicator, bool portWorking, RadioAnswer lastAnswer) {
  if (!portWorking) return IconState::PortDown;
  if (lastAnswer == RadioAnswer::Refused) return IconState::RadioRefused;
  if (lastAnswer == RadioAnswer::Missing) return IconState::NoAnswer;
  return indicator == kTransmitRed ? IconState::Transmit : IconState::Receive;
}

IconColours iconColours(IconState state) {
  constexpr Colour kWhite = rgb(255, 255, 255);
  switch (state) {
    case IconState::Receive:
      return {kReceiveGreen, kReceiveGreen};
    case IconState::Transmit:
      return {kTransmitRed, kWhite};
    case IconState::PortDown:
      return {rgb(128, 128, 128), kWhite};
    case IconState::RadioRefused:
    case IconState::NoAnswer:
      return {rgb(255, 176, 0), rgb(0, 0, 0)};
  }
  return {kReceiveGreen, kReceiveGreen};
}

IconPixels renderStateIcon(IconState state, int size) {
  IconPixels icon;
  if (size <= 0) return icon;
  icon.size = size;
  icon.argb.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  const IconColours colours = iconColours(state);
  const Colour rim = darker(colours.disc);
  // The rim is at least one pixel wide at any size.
  const double innerRadius = kRadius - std::max(kRimWidth, 1.0 / size);
  const double weight = 1.0 / (kSamples * kSamples);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      Rgba pixel;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Point p{(column + (sx + 0.5) / kSamples) / size,
                        (row + (sy + 0.5) / kSamples) / size};
          if (!insideCircle(p, kRadius)) continue;
          if (!insideCircle(p, innerRadius)) {
            pixel.add(rim, weight);
          } else {
            pixel.add(insideMark(state, p) ? colours.mark : colours.disc, weight);
          }
        }
      }
      icon.argb[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) +
                static_cast<std::size_t>(column)] = packed(pixel);
    }
  }
  return icon;
}

}  // namespace kavu
