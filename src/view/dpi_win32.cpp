/*
 * Converts twips to pixels and answers DPI questions through user32 functions looked up once, when
 * a Dpi is built. A lookup that finds nothing leaves a null pointer, so each method tests its
 * pointer before calling and otherwise takes a system-wide route. The window DPI and the message
 * font also take that route when the newer call fails.
 */
#include "view/dpi_win32.h"

#include <cmath>

#include "win32/user32_function_win32.h"

namespace kavu {
namespace {

using win32::user32Function;

}  // namespace

int twipsToPixels(int twips, UINT dpi) {
  return MulDiv(twips, static_cast<int>(dpi), layout::kTwipsPerInch);
}

int twipsToPixels(float twips, UINT dpi) {
  return static_cast<int>(std::lround(twips * static_cast<float>(dpi) / layout::kTwipsPerInch));
}

// Position and size are rounded apart, so controls of equal width stay equal in pixels wherever
// they stand. At 96 DPI (15 twips a pixel), left 20 and width 20 give 1 and 1, so right is 2,
// though 40 twips alone would round to 3.
RECT pixelRect(const layout::TwipsRect& twips, UINT dpi) {
  const int left = twipsToPixels(twips.left, dpi);
  const int top = twipsToPixels(twips.top, dpi);
  return {left, top, left + twipsToPixels(twips.width, dpi),
          top + twipsToPixels(twips.height, dpi)};
}

Dpi::Dpi()
    : getDpiForWindow_(user32Function<decltype(getDpiForWindow_)>("GetDpiForWindow")),
      getDpiForSystem_(user32Function<decltype(getDpiForSystem_)>("GetDpiForSystem")),
      adjustWindowRectExForDpi_(
          user32Function<decltype(adjustWindowRectExForDpi_)>("AdjustWindowRectExForDpi")),
      systemParametersInfoForDpi_(
          user32Function<decltype(systemParametersInfoForDpi_)>("SystemParametersInfoForDpi")) {}

UINT Dpi::systemDpi() const {
  if (getDpiForSystem_) return getDpiForSystem_();
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT Dpi::windowDpi(HWND window) const {
  const UINT dpi = getDpiForWindow_ ? getDpiForWindow_(window) : 0;
  return dpi != 0 ? dpi : systemDpi();
}

bool Dpi::adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) const {
  if (adjustWindowRectExForDpi_) {
    return adjustWindowRectExForDpi_(&rect, style, FALSE, exStyle, dpi) != FALSE;
  }
  // Here dpi has no effect: the frame is sized without it.
  return AdjustWindowRectEx(&rect, style, FALSE, exStyle) != FALSE;
}

HFONT Dpi::messageFont(UINT dpi) const {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  bool found =
      systemParametersInfoForDpi_ &&
      systemParametersInfoForDpi_(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi);
  if (!found &&
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) != FALSE) {
    // These metrics are for the system DPI, so the height is rescaled: -12 at 96 becomes -18 at
    // 144, the sign kept.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                            static_cast<int>(systemDpi()));
    found = true;
  }
  HFONT font = found ? CreateFontIndirectW(&metrics.lfMessageFont) : nullptr;
  return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace kavu
