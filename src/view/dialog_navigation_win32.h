#pragma once
// Keyboard navigation as in a dialog, for a top-level window that is no dialog: Tab order, access
// keys, Enter on the default push button, and the focus kept across deactivation and restored
// when the window is activated again (to the home control when the one that had it has gone).

#include <windows.h>

#include <functional>
#include <optional>

namespace kavu {

class DialogNavigation {
 public:
  // `home` gives the push button that takes the focus first and that Enter presses (null while
  // there is none); `homeId` is its control id.
  DialogNavigation(std::function<HWND()> home, int homeId)
      : home_(std::move(home)), homeId_(homeId) {}

  void attach(HWND window) { window_ = window; }
  // Where the focus goes when the window is first activated.
  void startAtHome() { lastFocus_ = home_(); }

  // IsDialogMessage: true when the message has been handled, and must then be neither translated
  // nor dispatched.
  [[nodiscard]] bool translate(MSG& message);
  // The window's messages that navigation answers (WM_NEXTDLGCTL, DM_GETDEFID, WM_ACTIVATE,
  // WM_SETFOCUS): the result, or nullopt when the message goes on to DefWindowProc.
  [[nodiscard]] std::optional<LRESULT> handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void restoreFocus();

 private:
  void moveFocus(WPARAM wParam, LPARAM lParam);
  void rememberFocus();
  [[nodiscard]] LRESULT defaultButton() const;

  std::function<HWND()> home_;
  int homeId_;
  HWND window_ = nullptr;
  HWND lastFocus_ = nullptr;
};

}  // namespace kavu
