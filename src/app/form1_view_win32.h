#pragma once
// The Win32 view of the main window Form1. It creates the real window, has the binder create and
// bind its controls from Form1's table of them, and gives Form1 the window operations it needs.
// Behaviour stays in Form1: the view only translates. Its parts, each in a file of its own: the
// window base (window_base_win32.h), the binder of the controls (control_binder_win32.h), the
// indicator (indicator_control_win32.h), DPI and fonts (dpi_win32.h) and dialog navigation
// (dialog_navigation_win32.h).

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "app/accessibility_win32.h"
#include "app/control_binder_win32.h"
#include "app/dialog_navigation_win32.h"
#include "app/dpi_win32.h"
#include "app/form1.h"
#include "app/window_base_win32.h"
#include "app/window_platform.h"
#include "win32/unique_handle_win32.h"

namespace kavu {

// The main window's class: with the caption it tells kavu's window from any other.
inline constexpr wchar_t kMainWindowClass[] = L"KavuMainWindow";

class Form1View : public WindowBase<Form1View>, public WindowPlatform {
 public:
  explicit Form1View(HINSTANCE instance);
  ~Form1View() override;
  Form1View(const Form1View&) = delete;
  Form1View& operator=(const Form1View&) = delete;

  // Creates the top-level window (not yet shown) and all its controls, and binds every control of
  // `form` both ways. `form` must outlive the window.
  [[nodiscard]] bool create(Form1& form);
  // Shows the window: as asked by the launcher, or minimized without activation when minimize()
  // was requested before. The first focus is on Command1. The controls' tool tips are made here.
  void show(int showCommand);
  // Keyboard navigation as in a dialog (Tab order, access keys, Enter and Esc). True when the
  // message has been handled, and must then be neither translated nor dispatched.
  bool translateDialogMessage(MSG& message) { return navigation_.translate(message); }
  // A private message (WM_APP and above) posted to the main window runs `handler`.
  void onAppMessage(UINT message, std::function<void()> handler);
  // While the timer `id` runs (SetTimer on hwnd() without a procedure), each of its ticks runs
  // `handler`.
  void onTimer(UINT_PTR id, std::function<void()> handler);
  // Runs `handler` after the window has followed a change of its DPI.
  void onDpiChange(std::function<void()> handler) { dpiChange_ = std::move(handler); }

  std::optional<float> frameWidthTwips() override;
  bool setWindowWidthTwips(float width) override;
  bool setZOrder(InsertAfter insertAfter) override;
  bool minimize() override;
  void showMessage(std::string_view text) override;
  void close() override;

 private:
  friend WindowBase<Form1View>;
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  std::optional<LRESULT> handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

  [[nodiscard]] bool registerClass() const;
  [[nodiscard]] bool createMainWindow();
  void createToolTips();
  void addToolTip(HWND control, std::string_view text) const;
  void describeForScreenReaders();
  void followSystemColours(UINT message);

  // Geometry at the window's DPI.
  [[nodiscard]] SIZE outerSize(float clientWidthTwips, UINT dpi) const;
  void useFont(UINT dpi);
  void onDpiChanged(UINT dpi, const RECT& suggested);
  void allowNarrowWindow(MINMAXINFO& limits) const;

  // Only the view destroys its window. WM_DESTROY and WM_NCDESTROY at any other time were sent or
  // posted by some other program, and must neither end the program nor take the window away.
  [[nodiscard]] bool isBeingDestroyed() const { return destroying_; }
  void destroyWindow();

  HINSTANCE instance_;
  Dpi dpiScale_;
  ControlBinder controls_;
  DialogNavigation navigation_;
  HWND toolTip_ = nullptr;
  win32::UniqueGdiObject<HFONT> font_;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  Form1* form_ = nullptr;
  bool shown_ = false;
  bool destroying_ = false;  // the view has called DestroyWindow
  bool startMinimized_ = false;
  // The outer width the width rules asked for last; kept in twips to survive a change of DPI.
  float windowWidthTwips_ = 0;
  IndicatorAccessibility indicatorAccessibility_;
  std::map<UINT, std::function<void()>> appMessages_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  std::function<void()> dpiChange_;
};

}  // namespace kavu
