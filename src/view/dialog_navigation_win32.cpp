#include "view/dialog_navigation_win32.h"

namespace kavu {

bool DialogNavigation::translate(MSG& message) {
  return window_ && IsDialogMessageW(window_, &message) != FALSE;
}

std::optional<LRESULT> DialogNavigation::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NEXTDLGCTL:
      moveFocus(wParam, lParam);
      return 0;
    case DM_GETDEFID:
      return defaultButton();
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        rememberFocus();
      } else if (HIWORD(wParam) == 0) {
        restoreFocus();
        return 0;
      }
      return std::nullopt;
    case WM_SETFOCUS:
      restoreFocus();
      return 0;
    default:
      return std::nullopt;
  }
}

// WM_NEXTDLGCTL as a dialog handles it: the dialog manager sends it for the access key of a label
// (focus to the label, then on to the next control in Tab order).
void DialogNavigation::moveFocus(WPARAM wParam, LPARAM lParam) {
  HWND target = LOWORD(lParam) != 0
                    ? reinterpret_cast<HWND>(wParam)
                    : GetNextDlgTabItem(window_, GetFocus(), wParam != 0 ? TRUE : FALSE);
  if (!target || !IsChild(window_, target)) return;
  if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
    SendMessageW(target, EM_SETSEL, 0, -1);
  }
  SetFocus(target);
}

void DialogNavigation::rememberFocus() {
  HWND focus = GetFocus();
  if (focus && IsChild(window_, focus)) lastFocus_ = focus;
}

void DialogNavigation::restoreFocus() {
  HWND target = lastFocus_;
  if (!target || !IsWindow(target) || !IsChild(window_, target) || !IsWindowEnabled(target)) {
    target = home_();
  }
  if (target) SetFocus(target);
}

// Enter presses the home push button when it has the focus, as in a dialog; elsewhere it does
// nothing.
LRESULT DialogNavigation::defaultButton() const {
  HWND button = home_();
  if (!button || GetFocus() != button) return 0;
  return MAKELRESULT(static_cast<WORD>(homeId_), DC_HASDEFID);
}

}  // namespace kavu
