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
#include <string>
#include <string_view>

#include "app/form1.h"
#include "app/window_platform.h"
#include "view/accessibility_win32.h"
#include "view/control_binder_win32.h"
#include "view/dialog_navigation_win32.h"
#include "view/dpi_win32.h"
#include "view/notice_box_win32.h"
#include "view/state_icon_win32.h"
#include "view/window_base_win32.h"
#include "win32/unique_handle_win32.h"

namespace kavu {

// The main window's class: with the caption it tells kavu's window from any other.
inline constexpr wchar_t kMainWindowClass[] = L"KavuMainWindow";
// A property of the main window from the moment kavu is asked to close: a new start then knows
// that this kavu will not go on running (single_instance_win32.h).
inline constexpr wchar_t kClosingWindowProperty[] = L"KavuClosing";

class Form1View : public WindowBase<Form1View>, public WindowPlatform {
 public:
  explicit Form1View(HINSTANCE instance);
  ~Form1View() override;
  Form1View(const Form1View&) = delete;
  Form1View& operator=(const Form1View&) = delete;

  // Creates the top-level window (not yet shown) and all its controls, and binds every control of
  // `form` both ways. `form` must outlive the window.
  // The window's class shows `classIcons` (owned by the class from here on; the system's icon
  // where they are null) until an icon is set.
  [[nodiscard]] bool create(Form1& form, ClassIcons classIcons);
  // Shows the window: as asked by the launcher, or minimized without activation when minimize()
  // was requested before. The first focus is on Command1. The controls' tool tips are made here.
  void show(int showCommand);
  // Keyboard navigation as in a dialog (Tab order, access keys, Enter and Esc). True when the
  // message has been handled, and must then be neither translated nor dispatched.
  bool translateDialogMessage(MSG& message) { return navigation_.translate(message); }
  // F1 in the window or any of its controls shows About, as the system menu's item does: under
  // some window managers (openbox) Alt+Space opens their own menu, not the window's.
  bool translateAboutKey(const MSG& message);
  // A private message (WM_APP and above) posted to the main window runs `handler`.
  void onAppMessage(UINT message, std::function<void()> handler);
  // Adds "About kavu..." (access key K: Wine has an "About Wine" on A) to the window's system menu
  // (Alt+Space); it shows `text` in a box with kavu's icon. The window and its controls stay as
  // they are.
  void addAboutItem(std::wstring text);
  // A registered message (RegisterWindowMessage's range) that reaches the main window's own
  // procedure is answered by `handler`, with the message's wParam and lParam.
  void onRegisteredMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);
  // The main window's timer `id` (SetTimer(hwnd(), id, ...)) runs `handler` each time it fires.
  void onTimer(UINT_PTR id, std::function<void()> handler);
  // The indicator's accessible description tells what the window's icon shows (see
  // IndicatorAccessibility); the icon's state is learnt from `station`.
  void describeStationWith(std::function<IconState()> station) {
    indicatorAccessibility_.useStationState(std::move(station));
  }
  void stationStateMayHaveChanged() { indicatorAccessibility_.stationStateMayHaveChanged(); }
  // WM_GETICON is answered by `handler` (its wParam in, the icon out), by the system where it
  // gives none.
  void onGetIcon(std::function<std::optional<HICON>(WPARAM)> handler) {
    getIcon_ = std::move(handler);
  }
  // Runs `handler` after the window has followed a change of its DPI.
  void onDpiChange(std::function<void()> handler) { dpiChange_ = std::move(handler); }

  std::optional<float> frameWidthTwips() override;
  bool setWindowWidthTwips(float width) override;
  bool setZOrder(InsertAfter insertAfter) override;
  bool minimize() override;
  void showMessage(std::string_view text) override;
  void showNotice(std::string_view text) override;
  void dismissNotice() override;
  void setToolTip(layout::ControlId control, std::string_view text) override;
  bool startAnswerWait(std::uint32_t milliseconds) override;
  void setAccessibleName(layout::ControlId control, std::string_view name) override;
  void close() override;

 private:
  friend WindowBase<Form1View>;
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  std::optional<LRESULT> handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

  [[nodiscard]] bool registerClass(ClassIcons icons) const;
  [[nodiscard]] bool createMainWindow();
  void createToolTips();
  void addToolTip(HWND control, std::string_view text) const;
  void describeForScreenReaders();
  [[nodiscard]] std::wstring currentToolTip(layout::ControlId control) const;
  [[nodiscard]] std::wstring currentAccessibleName(layout::ControlId control) const;
  void followSystemColours(UINT message);

  // Geometry at the window's DPI.
  [[nodiscard]] SIZE outerSize(float clientWidthTwips, UINT dpi) const;
  void useFont(UINT dpi);
  void narrowComboTextMargins() const;
  void onDpiChanged(UINT dpi, const RECT& suggested);
  void allowNarrowWindow(MINMAXINFO& limits) const;

  // Only the view destroys its window. WM_DESTROY and WM_NCDESTROY at any other time were sent or
  // posted by some other program, and must neither end the program nor take the window away.
  [[nodiscard]] bool isBeingDestroyed() const { return destroying_; }
  void destroyWindow();
  void markClosing();
  void unkeyBeforeSessionEnds();
  void showAbout();

  HINSTANCE instance_;
  Dpi dpiScale_;
  ControlBinder controls_;
  DialogNavigation navigation_;
  HWND toolTip_ = nullptr;
  std::map<layout::ControlId, std::string> toolTipTexts_;     // tips set since the layout's
  std::map<layout::ControlId, std::string> accessibleNames_;  // names set since the layout's
  win32::UniqueGdiObject<HFONT> font_;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  Form1* form_ = nullptr;
  bool shown_ = false;
  bool described_ = false;   // the accessible names are attached
  bool destroying_ = false;  // the view has called DestroyWindow
  bool startMinimized_ = false;
  // The outer width the width rules asked for last; kept in twips to survive a change of DPI.
  float windowWidthTwips_ = 0;
  IndicatorAccessibility indicatorAccessibility_;
  std::map<UINT, std::function<void()>> appMessages_;
  std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> registeredMessages_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  std::function<std::optional<HICON>(WPARAM)> getIcon_;
  std::function<void()> dpiChange_;
  std::wstring aboutText_;
  NoticeBox notice_;
};

}  // namespace kavu
