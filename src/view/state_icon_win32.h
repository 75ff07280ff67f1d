#pragma once
// The window's own icon (title bar, taskbar button, Alt+Tab) showing the station's state. The
// pictures come from renderStateIcon at the sizes the window's DPI asks for, each made the first
// time its state is shown and kept until the DPI changes; a change of state only swaps them.
//
// Setting an icon is slow under Wine, and a host's request that arrives meanwhile waits for it,
// so the icon follows the state at the pace of a FramePacer whose timer waits for the next
// change: at most once a display frame, right
// after a change has been handled, one size at a time and only a size whose picture differs from
// the one shown.
// It always shows a state the window has shown: it reads the current state when it applies.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/pacing.h"
#include "app/state_icon.h"

namespace kavu {

// The pictures of `state` at the system's icon sizes, for a window class: a window of the class
// shows them from its creation on, without a WM_SETICON. Null members where they could not be
// made (the class then has the system's icon).
struct ClassIcons {
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
};
ClassIcons makeClassIcons(IconState state);

class StateIconWin32 {
 public:
  // `currentState` tells the state whenever asked; `applyMessage` is a private message (WM_APP
  // and above) that the window hands to apply().
  StateIconWin32(HWND window, UINT applyMessage, std::function<IconState()> currentState);
  ~StateIconWin32();
  StateIconWin32(const StateIconWin32&) = delete;
  StateIconWin32& operator=(const StateIconWin32&) = delete;

  // The state may have changed. Costs nothing of the system's: the icon follows later.
  void stateMayHaveChanged();
  // The paced step: shows the current state in one size whose picture differs.
  void apply();
  // The window's class gives it the pictures of `state` (makeClassIcons): as long as the state is
  // that one, and the class's pictures have the sizes of the window's DPI, none is set.
  void windowShowsClassIcons(IconState state);
  // Shows the current state in both sizes now: the first pictures, before the window shows.
  void showNow();
  // The window moved to a display with another DPI: new pictures at the new sizes.
  void dpiChanged();
  // The window's answer to WM_GETICON (ICON_BIG, ICON_SMALL or ICON_SMALL2): the picture of that
  // size of the state it shows or is being given, so that both sizes asked for belong to one
  // state; nullopt before any is set. Wine's X11 driver, handling the WM_SETICON of one size, asks
  // for the other and publishes both as _NET_WM_ICON; openbox takes a property that mixes two
  // states' pictures for one icon, and from then on shows that icon's first picture for either.
  [[nodiscard]] std::optional<HICON> iconAsked(WPARAM which) const;

 private:
  struct IconSet {
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
  };

  static void CALLBACK timerFired(HWND window, UINT message, UINT_PTR id, DWORD time);
  [[nodiscard]] UINT_PTR timerId() const { return reinterpret_cast<UINT_PTR>(this); }
  void postApply();
  void stopTimer();
  // The pictures of `state`, made on first use; null members where they could not be made.
  const IconSet& iconsOf(IconState state);
  void setIcon(WPARAM which, HICON icon, HICON& shown);
  // Both sizes show the pictures of `state`.
  [[nodiscard]] bool showing(IconState state) const;
  void destroyIcons();

  HWND window_;
  UINT applyMessage_;
  std::function<IconState()> currentState_;
  std::vector<std::optional<IconSet>> icons_;  // by state
  IconSet classIcons_;                         // the class's, borrowed: never destroyed here
  IconSet goingUp_;                            // the pictures being shown, both sizes of one state
  HICON shownBig_ = nullptr;
  HICON shownSmall_ = nullptr;
  UINT dpi_ = 0;
  int bigSize_ = 0;
  int smallSize_ = 0;
  FramePacer pacer_{FramePacer::TimerRole::WaitsForTheNextChange};
  bool posted_ = false;
  bool timerRunning_ = false;
};

}  // namespace kavu
