#pragma once
// The window's own icon (title bar, taskbar button, Alt+Tab) showing the station's state. The
// pictures come from renderStateIcon at the sizes the window's DPI asks for, made once per DPI;
// a change of state only swaps them.

#include <windows.h>

#include <array>
#include <functional>
#include <optional>

#include "app/state_icon.h"

namespace kavu {

class StateIconWin32 {
 public:
  // `currentState` tells the state whenever asked; `applyMessage` is a private message (WM_APP
  // and above) that the window hands to apply().
  StateIconWin32(HWND window, UINT applyMessage, std::function<IconState()> currentState);
  ~StateIconWin32();
  StateIconWin32(const StateIconWin32&) = delete;
  StateIconWin32& operator=(const StateIconWin32&) = delete;

  // The state may have changed. The icon follows as soon as the message being handled is done,
  // so that a host's request is not kept waiting while the system redraws the icon.
  void stateMayHaveChanged();
  // Shows the current state now.
  void apply();
  // The window moved to a display with another DPI: new pictures at the new sizes.
  void dpiChanged();

 private:
  struct IconSet {
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
  };
  static constexpr std::size_t kStates = kIconStateCount;

  void makeIcons();
  void destroyIcons();

  HWND window_;
  UINT applyMessage_;
  std::function<IconState()> currentState_;
  std::array<IconSet, kStates> icons_{};
  std::optional<IconState> shown_;
  UINT dpi_ = 0;
  bool pending_ = false;
};

}  // namespace kavu
