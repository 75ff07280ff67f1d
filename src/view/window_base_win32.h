#pragma once
// The base of kavu's own window classes. The window procedure finds its C++ object in the
// window's user data, where WM_NCCREATE put the pointer given to CreateWindowExW, and forwards
// every message to the object's handleMessage(). No exception leaves the procedure: a handler
// that throws counts as having handled its message, and the program goes on.
//
//   class Indicator : public WindowBase<Indicator> {
//     friend WindowBase<Indicator>;
//     LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
//   };
//   wc.lpfnWndProc = &Indicator::windowProc;
//   CreateWindowExW(..., instance, &indicator);

#include <windows.h>

namespace kavu {

template <typename Window>
class WindowBase {
 public:
  [[nodiscard]] HWND hwnd() const { return hwnd_; }

  // The window procedure of the class; a named CALLBACK, as 32-bit Windows calls it stdcall.
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept {
    if (message == WM_NCCREATE) {
      auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      if (window) {
        static_cast<WindowBase*>(window)->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
      }
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);
    try {
      return window->handleMessage(message, wParam, lParam);
    } catch (...) {
      return 0;
    }
  }

 protected:
  WindowBase() = default;
  ~WindowBase() = default;
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  // The window is going (WM_NCDESTROY): no message reaches the object any more.
  void detachWindow() {
    if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
  }

  HWND hwnd_ = nullptr;
};

}  // namespace kavu
