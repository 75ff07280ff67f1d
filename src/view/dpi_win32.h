#pragma once
// Geometry at a DPI: the layout's twips in pixels, the DPI of the system and of a window, window
// frames and the message font at a given DPI. The per-monitor functions of user32 are used where
// the system has them (older systems and some Wine versions lack them), the system-wide ones
// otherwise.

#include <windows.h>

#include "app/layout.h"

namespace kavu {

[[nodiscard]] inline int width(const RECT& rect) {
  return rect.right - rect.left;
}
[[nodiscard]] inline int height(const RECT& rect) {
  return rect.bottom - rect.top;
}

[[nodiscard]] int twipsToPixels(int twips, UINT dpi);
[[nodiscard]] int twipsToPixels(float twips, UINT dpi);
// Every place of the layout table reaches the screen through here.
[[nodiscard]] RECT pixelRect(const layout::TwipsRect& twips, UINT dpi);

class Dpi {
 public:
  Dpi();

  [[nodiscard]] UINT systemDpi() const;
  // The window's DPI, known once the window is on a monitor; the system's where that is unknown.
  [[nodiscard]] UINT windowDpi(HWND window) const;
  // AdjustWindowRectEx at `dpi`.
  [[nodiscard]] bool adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) const;
  // The system's message font at `dpi`; the stock GUI font when it cannot be made. The caller
  // owns it (DeleteObject is harmless for the stock font).
  [[nodiscard]] HFONT messageFont(UINT dpi) const;

 private:
  UINT(WINAPI* getDpiForWindow_)(HWND) = nullptr;
  UINT(WINAPI* getDpiForSystem_)() = nullptr;
  BOOL(WINAPI* adjustWindowRectExForDpi_)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
  BOOL(WINAPI* systemParametersInfoForDpi_)(UINT, UINT, void*, UINT, UINT) = nullptr;
};

}  // namespace kavu
