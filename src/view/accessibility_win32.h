#pragma once
// The main window for screen readers (Microsoft Active Accessibility, which UI Automation clients
// such as Narrator read through its bridge) and for high-contrast themes.
//
// A control keeps the accessible object the system makes for it; where kavu has more to say, the
// control answers WM_GETOBJECT with that object wrapped, so that kavu's name, description, role,
// state or default action answer first and everything else (place, parent, children, keyboard
// shortcut) stays the system's. The texts come from app/accessibility.h. The COM apartment and
// the libraries behind these objects are loaded when a screen reader first asks for one.

#include <windows.h>

#include <objbase.h>

#include <functional>
#include <string>

#include "app/controls.h"
#include "app/state_icon.h"

namespace kavu {

// What kavu says about a control itself (CHILDID_SELF); an empty member leaves the system's answer.
struct AccessibleOverrides {
  std::function<std::wstring()> name;
  std::function<std::wstring()> description;
  LONG role = 0;
  std::function<LONG()> state;
  std::wstring defaultAction;
  // False when the action cannot be done now.
  std::function<bool()> doDefaultAction;
};

// Installs the overrides on `control` until the control is destroyed. False if the control could
// not be subclassed; it then keeps the system's accessible object.
[[nodiscard]] bool overrideAccessibleObject(HWND control, AccessibleOverrides overrides);

// An option control's name and description (its tool tip), as `name` and `description` give them
// when asked; for an editable combo box its text part too, which is where the focus goes.
[[nodiscard]] bool nameOptionControl(HWND control, layout::ControlId id,
                                     std::function<std::wstring()> name,
                                     std::function<std::wstring()> description);
// A control named with nameOptionControl tells screen readers that its name or its description
// has changed.
void announceNameChange(HWND control);
void announceDescriptionChange(HWND control);

// True while the user has a high-contrast theme on.
bool highContrastActive();

// The TX indicator as one accessible object, on the click target laid over the disc: that is the
// window the mouse meets and the one that takes the clicks. Its name carries the state
// ("Transmit indicator, receive"), its description is its tool tip and what the window's icon
// tells when something is wrong (the radio does not answer, say), its default action is the
// manual toggle, and a change of state raises EVENT_OBJECT_NAMECHANGE on it, a change of what the
// icon tells EVENT_OBJECT_DESCRIPTIONCHANGE.
class IndicatorAccessibility {
 public:
  [[nodiscard]] bool attach(HWND clickTarget, const Shape& shape, std::wstring toolTip);
  // The view calls this whenever it has shown the shape's colour; the event is raised only when
  // the state differs from the one shown before.
  void stateShown();
  // Where the icon's state is learnt; until then the description is the tool tip alone.
  void useStationState(std::function<IconState()> station);
  // The icon's state may have changed; the event is raised only when the description did.
  void stationStateMayHaveChanged();

 private:
  [[nodiscard]] std::wstring description() const;

  HWND clickTarget_ = nullptr;
  const Shape* shape_ = nullptr;
  std::wstring toolTip_;
  std::function<IconState()> station_;
  std::wstring shownName_;
  std::wstring shownDescription_;
};

}  // namespace kavu
