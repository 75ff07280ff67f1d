#pragma once
// The TX indicator's window: the largest circle that fits its rectangle, centred, filled with the
// model Shape's colour and outlined in the theme's text colour (wider under a high-contrast
// theme). It takes no mouse input: clicks go to the click target laid over it. Repainting is the
// owner's to ask for (InvalidateRect) when the colour has changed.

#include <windows.h>

#include "app/controls.h"
#include "view/window_base_win32.h"

namespace kavu {

class IndicatorControl : public WindowBase<IndicatorControl> {
 public:
  static constexpr wchar_t kClassName[] = L"KavuIndicator";

  explicit IndicatorControl(const Shape& shape) : shape_(shape) {}

  // Registers the window class once per process; true when it is there.
  [[nodiscard]] static bool registerClass(HINSTANCE instance);

 private:
  friend WindowBase<IndicatorControl>;
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void paint();

  const Shape& shape_;
};

}  // namespace kavu
