#include "view/indicator_control_win32.h"

#include <algorithm>

#include "app/accessibility.h"
#include "view/accessibility_win32.h"
#include "view/dpi_win32.h"

namespace kavu {

bool IndicatorControl::registerClass(HINSTANCE instance) {
  WNDCLASSEXW indicator{};
  indicator.cbSize = sizeof(indicator);
  indicator.lpfnWndProc = &IndicatorControl::windowProc;
  indicator.hInstance = instance;
  // IDC_ARROW is spelt for the A functions unless UNICODE is defined; the number is the same.
  indicator.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  indicator.lpszClassName = kClassName;
  return RegisterClassExW(&indicator) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

LRESULT IndicatorControl::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT:
      paint();
      return 0;
    case WM_NCDESTROY: {
      HWND window = hwnd_;
      detachWindow();
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

void IndicatorControl::paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd_, &paint);
  RECT client{};
  GetClientRect(hwnd_, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  const int diameter = (std::min)(width(client), height(client));
  const int left = (width(client) - diameter) / 2;
  const int top = (height(client) - diameter) / 2;
  HBRUSH fill = CreateSolidBrush(shape_.fillColour());
  // The outline is in the theme's text colour; a high-contrast theme gets a wider one, so that the
  // disc stands out from any background while its fill still tells the state.
  const int outline = access::indicatorOutlinePixels(highContrastActive(), diameter);
  HPEN widePen =
      outline > 1 ? CreatePen(PS_INSIDEFRAME, outline, GetSysColor(COLOR_WINDOWTEXT)) : nullptr;
  const HGDIOBJ oldBrush = SelectObject(dc, fill);
  const HGDIOBJ oldPen = SelectObject(dc, widePen ? widePen : GetStockObject(DC_PEN));
  SetDCPenColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  Ellipse(dc, left, top, left + diameter, top + diameter);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  if (widePen) DeleteObject(widePen);
  DeleteObject(fill);
  EndPaint(hwnd_, &paint);
}

}  // namespace kavu
