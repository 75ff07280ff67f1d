#pragma once
// The Win32 view of the main window. It creates the real window and its controls from the layout
// table, keeps them in step with the portable Form1 in both directions, and gives Form1 the window
// operations it needs. Behaviour stays in Form1: this class only translates.
//
// Both directions meet in one place. A change made by code in the model arrives through the
// control's view hook and is applied to the real control under an echo guard, so that the
// notifications the real control sends back while it is being set (EN_CHANGE after
// SetWindowTextW, for instance) are not taken for the user's input. Every other notification is
// the user's, and goes to the model's user entrance.

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/accessibility_win32.h"
#include "app/form1.h"
#include "app/repaint_pacer.h"
#include "app/window_platform.h"

namespace kavu {

// The main window's class: with the caption it tells kavu's window from any other.
inline constexpr wchar_t kMainWindowClass[] = L"KavuMainWindow";

class Form1View : public WindowPlatform {
 public:
  explicit Form1View(HINSTANCE instance);
  ~Form1View() override;
  Form1View(const Form1View&) = delete;
  Form1View& operator=(const Form1View&) = delete;

  // Creates the top-level window (not yet shown) and all its controls, and binds every control of
  // `form` both ways. `form` must outlive the window.
  [[nodiscard]] bool create(Form1& form);
  HWND hwnd() const { return hwnd_; }
  // Shows the window: as asked by the launcher, or minimized without activation when minimize()
  // was requested before. The first focus is on Command1. The controls' tool tips are made here.
  void show(int showCommand);
  // Keyboard navigation as in a dialog (Tab order, access keys, Enter and Esc). True when the
  // message has been handled, and must then be neither translated nor dispatched.
  bool translateDialogMessage(MSG& message);
  // A private message (WM_APP and above) posted to the main window runs `handler`.
  void onAppMessage(UINT message, std::function<void()> handler);
  // Runs `handler` after the window has followed a change of its DPI.
  void onDpiChange(std::function<void()> handler) { dpiChange_ = std::move(handler); }

  std::optional<float> frameWidthTwips() override;
  bool setWindowWidthTwips(float width) override;
  bool setZOrder(InsertAfter insertAfter) override;
  bool minimize() override;
  void showMessage(std::string_view text) override;
  void close() override;

 private:
  using ModelControl =
      std::variant<Label*, ComboBox*, TextField*, Button*, CheckBox*, Shape*, ClickTarget*>;

  // One model control and the real control that shows it.
  struct Binding {
    const layout::ControlSpec* spec;
    ModelControl model;
    HWND hwnd;
  };

  // Functions of user32 that older systems (and some Wine versions) lack; null when missing.
  struct DpiFunctions {
    UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
    UINT(WINAPI* getDpiForSystem)() = nullptr;
    BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
    BOOL(WINAPI* systemParametersInfoForDpi)(UINT, UINT, void*, UINT, UINT) = nullptr;
  };

  // Counts the pushes in progress; notifications arriving meanwhile are their echo.
  class EchoGuard {
   public:
    explicit EchoGuard(int& depth) : depth_(depth) { ++depth_; }
    ~EchoGuard() { --depth_; }
    EchoGuard(const EchoGuard&) = delete;
    EchoGuard& operator=(const EchoGuard&) = delete;

   private:
    int& depth_;
  };

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept;
  static LRESULT CALLBACK indicatorProc(HWND hwnd, UINT message, WPARAM wParam,
                                        LPARAM lParam) noexcept;
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  [[nodiscard]] bool registerClasses() const;
  [[nodiscard]] bool createMainWindow();
  [[nodiscard]] bool createControls(Form1& form);
  void bindModel();
  void createToolTips();
  void describeForScreenReaders();
  void followSystemColours(UINT message);
  void addToolTip(HWND control, std::string_view text) const;

  // The real control follows its model control: place, enabled state and value.
  void push(std::size_t index);
  void pushValue(const Binding& binding, const Label& label);
  void pushValue(const Binding& binding, const ComboBox& combo);
  void pushValue(const Binding& binding, const TextField& field);
  void pushValue(const Binding& binding, const Button& button);
  void pushValue(const Binding& binding, const CheckBox& box);
  void pushValue(const Binding& binding, const Shape& shape);
  void pushValue(const Binding& binding, const ClickTarget& target);
  void repaintIndicator();
  void placeControl(const Binding& binding);
  void fitComboFieldHeight(HWND combo, int closedHeight) const;

  // User input, to the model's user entrances.
  void onCommand(int id, int code, HWND from);
  void onNotification(const Binding& binding, ComboBox& combo, int code);
  void onNotification(const Binding& binding, TextField& field, int code);
  void onNotification(const Binding& binding, Button& button, int code);
  void onNotification(const Binding& binding, CheckBox& box, int code);
  void onNotification(const Binding& binding, ClickTarget& target, int code);
  template <typename Other>
  void onNotification(const Binding&, Other&, int) {}
  void noteComboChoice(const Binding& binding);
  void deliverComboChoices();

  // Dialog navigation for a window that is no dialog.
  void moveFocus(WPARAM wParam, LPARAM lParam);
  void rememberFocus();
  void restoreFocus();
  LRESULT defaultButton() const;

  // Geometry at the window's DPI.
  UINT systemDpi() const;
  UINT windowDpi() const;
  [[nodiscard]] bool adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) const;
  SIZE outerSize(float clientWidthTwips, UINT dpi) const;
  void useFont(UINT dpi);
  void onDpiChanged(UINT dpi, const RECT& suggested);
  void allowNarrowWindow(MINMAXINFO& limits) const;

  [[nodiscard]] bool isBeingDestroyed() const;
  void destroyWindow();
  const Binding* bindingFor(int id) const;
  HWND controlWindow(layout::ControlId id) const;

  HINSTANCE instance_;
  DpiFunctions dpiFunctions_;
  HWND hwnd_ = nullptr;
  HWND toolTip_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  Form1* form_ = nullptr;
  std::vector<Binding> bindings_;
  int pushDepth_ = 0;
  RepaintPacer indicatorPacer_;
  bool shown_ = false;
  bool closing_ = false;     // from WM_CLOSE on, user notifications are no longer delivered
  bool destroying_ = false;  // the view has called DestroyWindow
  bool startMinimized_ = false;
  // The outer width the width rules asked for last; kept in twips to survive a change of DPI.
  float windowWidthTwips_ = 0;
  HWND lastFocus_ = nullptr;
  IndicatorAccessibility indicatorAccessibility_;
  // Combo boxes (their ids) with a choice of the user's to deliver, and whether the message
  // that delivers them is on its way.
  std::vector<int> pendingChoices_;
  bool choicePosted_ = false;
  std::map<UINT, std::function<void()>> appMessages_;
  std::function<void()> dpiChange_;
};

}  // namespace kavu
