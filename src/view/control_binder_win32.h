#pragma once
// Binds the model's controls to real Win32 controls, both ways, from the layout table: creates
// each real control in the table's order (which is its z-order and its Tab order), places it at
// the window's DPI, and keeps it in step with its model control.
//
// Both directions meet here. A change made by code in the model arrives through the control's
// view hook and is applied to the real control under an echo guard, so that the notifications
// the real control sends back while it is being set (EN_CHANGE after SetWindowTextW, for
// instance) are not taken for the user's input. Every other notification is the user's, and goes
// to the model's user entrance.

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/controls.h"
#include "app/pacing.h"
#include "view/indicator_control_win32.h"

namespace kavu {

class ControlBinder {
 public:
  // One model control and the real control that shows it.
  struct Binding {
    const layout::ControlSpec* spec;
    AnyControl model;
    HWND hwnd;
  };

  ControlBinder() = default;
  ControlBinder(const ControlBinder&) = delete;
  ControlBinder& operator=(const ControlBinder&) = delete;

  // Registers the window classes of kavu's own controls.
  [[nodiscard]] static bool registerClasses(HINSTANCE instance);

  // Creates a real control in `parent` for each entry of the layout table, shown by its model in
  // `controls`, at `dpi` in `font`; then binds each both ways and shows what the model holds.
  [[nodiscard]] bool create(HWND parent, HINSTANCE instance, std::span<const AnyControl> controls,
                            UINT dpi, HFONT font);
  // The parent's messages that belong to the controls (their notifications, the combo boxes'
  // gathered choices, the click target's background): the result, or nullopt when the message
  // goes on.
  [[nodiscard]] std::optional<LRESULT> handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // From now on no notification reaches the model (the window is closing).
  void stopInput() { inputStopped_ = true; }
  // The controls are gone with their window.
  void clear();

  // The font every control uses and labels are measured in; the controls repaint later.
  void useFont(HFONT font);
  // The same twips at another DPI: every control is placed again.
  void useDpi(UINT dpi);

  // Runs each time the indicator's colour has been handed to its window.
  void onIndicatorShown(std::function<void()> handler) { indicatorShown_ = std::move(handler); }

  [[nodiscard]] const std::vector<Binding>& bindings() const { return bindings_; }
  [[nodiscard]] HWND controlWindow(layout::ControlId id) const;

 private:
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

  [[nodiscard]] HWND createControl(const layout::ControlSpec& spec, const AnyControl& model,
                                   HWND after);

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
  void noteComboCancel(const Binding& binding);
  [[nodiscard]] static bool isPending(const std::vector<int>& ids, const Binding& binding);
  static void addPending(std::vector<int>& ids, const Binding& binding);
  void postComboDelivery();
  void deliverComboChoices();
  // The real control shows again what its model holds.
  void showModel(int id);

  [[nodiscard]] const Binding* bindingFor(int id) const;

  HWND parent_ = nullptr;
  HINSTANCE instance_ = nullptr;
  HFONT font_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  std::vector<Binding> bindings_;
  std::vector<std::unique_ptr<IndicatorControl>> indicators_;
  int pushDepth_ = 0;
  FramePacer indicatorPacer_{FramePacer::TimerRole::EndsTheFrame};
  bool inputStopped_ = false;
  // Combo boxes (their ids) with a choice of the user's to deliver, those whose list was closed
  // without a choice, and whether the message that handles them is on its way.
  std::vector<int> pendingChoices_;
  std::vector<int> pendingCancels_;
  bool choicePosted_ = false;
  std::function<void()> indicatorShown_;
};

}  // namespace kavu
